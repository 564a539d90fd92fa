#include "platform/UncName.h"

#include "platform/CodePage.h"

namespace {

QByteArray Escaped(const QString& Part) {
  return Part.toUtf8().toPercentEncoding();
}

}  // namespace

std::optional<TUncName> ParseUnc(const QByteArray& RemoteName) {
  QString Text = FromCp1252(RemoteName);
  // Windows reads a '/' in a UNC name as '\'.
  Text.replace(QChar('/'), QChar('\\'));
  if (!Text.startsWith(QStringLiteral("\\\\")) || Text.contains(QChar(0))) return std::nullopt;
  QStringList Parts = Text.mid(2).split(QChar('\\'));
  if (Parts.size() > 2 && Parts.last().isEmpty()) Parts.removeLast();  // "\\server\share\"
  if (Parts.size() < 2) return std::nullopt;
  // "." and ".." name no share or folder; followed in the link, they would lead out of the share.
  for (const QString& Part : Parts)
    if (Part.isEmpty() || Part == QStringLiteral(".") || Part == QStringLiteral("..")) {
      return std::nullopt;
    }
  return TUncName{Parts[0], Parts[1], Parts.mid(2)};
}

QByteArray SmbUri(const TUncName& Name) {
  QByteArray Uri = "smb://" + Escaped(Name.Server) + '/' + Escaped(Name.Share);
  for (const QString& Folder : Name.Folders) Uri += '/' + Escaped(Folder);
  return Uri;
}

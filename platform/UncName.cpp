#include "platform/UncName.h"

#include "platform/CodePage.h"
#include "platform/IpAddress.h"

#include <cctype>

namespace {

QByteArray Escaped(const QString& Part) {
  return Part.toUtf8().toPercentEncoding();
}

// An address of hex digits, ':' and '.', then an optional zone after '%'.
bool IsIpv6Literal(const QString& Text) {
  const QString Address = Text.section(QChar('%'), 0, 0);
  if (!Address.contains(QChar(':'))) return false;
  // toLatin1 gives 0 for a character outside Latin-1, which fails all three tests.
  for (const QChar C : Address)
    if (!std::isxdigit(uchar(C.toLatin1())) && C != QChar(':') && C != QChar('.')) return false;
  return ParseIpv6Literal(Text.toUtf8()).has_value();
}

}  // namespace

QString ServerHost(const QString& Server) {
  const bool Bracketed = Server.startsWith(QChar('[')) && Server.endsWith(QChar(']'));
  const QString Inner = Bracketed ? Server.mid(1, Server.size() - 2) : Server;
  // Brackets come off only around a literal: "[abc]" keeps them, and SmbUri escapes them.
  return IsIpv6Literal(Inner) ? Inner : Server;
}

std::optional<TUncName> ParseUnc(const QByteArray& RemoteName) {
  QString Text = FromCp1252(RemoteName);
  // Windows reads a '/' in a UNC name as '\'.
  Text.replace(QChar('/'), QChar('\\'));
  if (!Text.startsWith(QStringLiteral("\\\\")) || Text.contains(QChar(0))) return std::nullopt;
  QStringList Parts = Text.mid(2).split(QChar('\\'));
  // With just two parts the empty one stays, so "\\server\" is refused below for its empty share.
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
  const QString Host = ServerHost(Name.Server);
  const bool Literal = IsIpv6Literal(Host);
  const qsizetype Zone = Host.indexOf(QChar('%'));
  // "fe80::1%eth0" becomes "[fe80::1%25eth0]"; "srv:445" is no literal and becomes "srv%3A445".
  const QByteArray Server =
      !Literal   ? Escaped(Host)
      : Zone < 0 ? '[' + Host.toLatin1() + ']'
                 : '[' + Host.left(Zone).toLatin1() + "%25" + Escaped(Host.mid(Zone + 1)) + ']';
  QByteArray Uri = "smb://" + Server + '/' + Escaped(Name.Share);
  for (const QString& Folder : Name.Folders) Uri += '/' + Escaped(Folder);
  return Uri;
}

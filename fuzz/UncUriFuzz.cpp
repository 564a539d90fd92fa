// Any remote name, as an entry may hold it (Windows-1252 bytes), to its UNC parts and smb:// URI.
// A URI names the same server and share and never leads outside the share.
#include "fuzz/FuzzCheck.h"
#include "platform/CodePage.h"
#include "platform/UncName.h"

#include <glib.h>

#include <memory>

namespace {

bool IsSegment(const QString& Part) {
  return !Part.isEmpty() && Part != u"." && Part != u".." && !Part.contains(u'\\') &&
         !Part.contains(u'/') && !Part.contains(QChar(0));
}

// Only unreserved characters and escapes: nothing a URI parser could read as a separator.
bool IsEscapedPart(const QByteArray& Part) {
  for (qsizetype i = 0; i < Part.size(); ++i) {
    const char c = Part[i];
    if (c == '%') {
      if (i + 2 >= Part.size() || !g_ascii_isxdigit(Part[i + 1]) || !g_ascii_isxdigit(Part[i + 2]))
        return false;
      i += 2;
    } else if (!g_ascii_isalnum(c) && c != '-' && c != '.' && c != '_' && c != '~') {
      return false;
    }
  }
  return true;
}

struct TGFree {
  void operator()(gpointer Memory) const { g_free(Memory); }
};
using TGString = std::unique_ptr<char, TGFree>;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const QByteArray RemoteName(reinterpret_cast<const char*>(Data), qsizetype(Size));
  const std::optional<TUncName> Name = ParseUnc(RemoteName);
  if (!Name) return 0;

  // The parts are whole names, and all of the remote name.
  const QStringList Parts = QStringList{Name->Server, Name->Share} + Name->Folders;
  for (const QString& Part : Parts) Require(IsSegment(Part), "a part is a name");
  QString Text = FromCp1252(RemoteName);
  Text.replace(u'/', u'\\');
  if (Text.endsWith(u'\\')) Text.chop(1);
  Require(QStringLiteral("\\\\") + Parts.join(u'\\') == Text, "the parts make up the remote name");

  // The URI: one segment per part, each giving its part back; an IPv6 literal server in
  // brackets, its zone's '%' escaped.
  const QByteArray Uri = SmbUri(*Name);
  Require(Uri.startsWith("smb://"), "smb scheme");
  const QList<QByteArray> Segments = Uri.mid(6).split('/');
  Require(Segments.size() == Parts.size(), "one segment per part");
  const QString Server = ServerHost(Name->Server);
  const bool Literal = Segments[0].startsWith('[');
  if (Literal) {
    Require(Server.contains(u':') && Segments[0].endsWith(']') &&
                IsEscapedPart(Segments[0].mid(1, Segments[0].size() - 2).replace(':', "")) &&
                QString::fromUtf8(QByteArray::fromPercentEncoding(
                    Segments[0].mid(1, Segments[0].size() - 2))) == Server,
            "a bracketed host is an IPv6 literal");
  } else {
    Require(Server == Name->Server, "only an IPv6 literal loses its brackets");
  }
  for (qsizetype i = Literal ? 1 : 0; i < Parts.size(); ++i) {
    Require(IsEscapedPart(Segments[i]), "a segment holds no separator");
    Require(QString::fromUtf8(QByteArray::fromPercentEncoding(Segments[i])) == Parts[i],
            "a segment decodes to its part");
  }

  // As GLib reads it: the same host, no user, port, query or fragment, and a path of the share and
  // folders with no dot segment. The host as it stands (without NON_DNS, GLib gives a host that is
  // not ASCII in its IDN form).
  gchar *Scheme = nullptr, *User = nullptr, *Host = nullptr, *Path = nullptr, *Query = nullptr,
        *Fragment = nullptr;
  gint Port = 0;
  GError* Error = nullptr;
  const bool Split = g_uri_split(Uri.constData(), G_URI_FLAGS_NON_DNS, &Scheme, &User, &Host, &Port,
                                 &Path, &Query, &Fragment, &Error);
  const TGString Owned[] = {TGString(Scheme), TGString(User),  TGString(Host),
                            TGString(Path),   TGString(Query), TGString(Fragment)};
  if (Error) g_error_free(Error);
  Require(Split, "GLib reads the URI");
  Require(qstrcmp(Scheme, "smb") == 0 && !User && Port == -1 && !Query && !Fragment,
          "no user, port, query or fragment");
  Require(QString::fromUtf8(Host) == Server, "GLib reads the server as the host");
  const QStringList PathParts = QString::fromUtf8(Path).split(u'/');
  Require(PathParts.size() == Parts.size() && PathParts[0].isEmpty(), "GLib's path has the parts");
  for (qsizetype i = 1; i < Parts.size(); ++i)
    Require(PathParts[i] == Parts[i] && PathParts[i] != u"." && PathParts[i] != u"..",
            "GLib reads each part, no dot segment");
  return 0;
}

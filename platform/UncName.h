#pragma once
// A remote name in UNC form and the smb:// URI GVfs mounts it by.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// \\server\share[\folder...], as the entry holds it.
struct TUncName {
  QString Server;
  QString Share;
  QStringList Folders;
};

// The parts of a Windows-1252 UNC name; a '/' counts as '\' and one trailing '\' is dropped. None
// for a name without server and share, with an empty part, a "." or ".." part, or a NUL.
std::optional<TUncName> ParseUnc(const QByteArray& RemoteName);

// The host a server part names: an IPv6 literal ("2001:db8::5", "[2001:db8::5]", with or without
// a zone) without brackets; any other server as it stands (the "….ipv6-literal.net" form too,
// which GVfs resolves itself).
QString ServerHost(const QString& Server);

// smb://server/share/folder..., each part percent-encoded as UTF-8 but for the unreserved
// characters, so that no part can add a segment, a port, a user or a query. An IPv6 literal
// server is written in brackets, as GIO takes it, its zone's '%' as "%25".
QByteArray SmbUri(const TUncName& Name);

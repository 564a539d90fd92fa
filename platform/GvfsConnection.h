#pragma once

#include "platform/DriveConnection.h"

// Drive connections through GIO/GVfs: the share is mounted in the user's GVfs session (per logon,
// never remembered) and the local name is a symbolic link to the folder the UNC name points at.
// "X:" stands for ~/Drives/X; any other local name is a path, relative to the home directory
// unless absolute. Needs a D-Bus session with gvfsd and its FUSE bridge; without them every
// connection fails with 1222.
class TGvfsConnection : public TDriveConnection {
 public:
  TConnectResult AddConnection(const QByteArray& LocalName, const QByteArray& RemoteName,
                               const QByteArray& UserName, const QByteArray& Password) override;
  qint32 CancelConnection(const QByteArray& Name,
                          const std::vector<QByteArray>& OtherLocalNames) override;
  bool ConnectionExists(const QByteArray& LocalName, const QByteArray& RemoteName) override;

  // The Windows wording of the outcomes the connection codes stand for; empty for other codes.
  static QByteArray MessageText(qint32 Code);
};

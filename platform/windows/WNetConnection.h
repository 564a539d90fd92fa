#pragma once

#include "platform/DriveConnection.h"

// Drive connections through the Windows network (mpr's WNet calls), as the original made them:
// the share connected to the entry's local name as a drive letter ("H:"), or deviceless, not
// remembered across logons; the codes are Windows' own and the texts its FormatMessage texts
// (for 1208 the network provider's). A connection runs on a thread of its own while the calling
// thread's event loop keeps running (TLocalWait).
class TWNetConnection : public TDriveConnection {
 public:
  TConnectResult AddConnection(const QByteArray& LocalName, const QByteArray& RemoteName,
                               const QByteArray& UserName, const QByteArray& Password) override;
  // Windows keeps one connection per local name: the other entries' letters stay by themselves.
  qint32 CancelConnection(const QByteArray& Name,
                          const std::vector<QByteArray>& OtherLocalNames) override;
  bool ConnectionExists(const QByteArray& LocalName, const QByteArray& RemoteName) override;
};

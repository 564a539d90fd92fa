#pragma once

#include <QByteArray>

#include <vector>

// Network drive connections for the logged-on user: a remote share in UNC form connected to a
// local name, or deviceless. Result codes are the Windows system codes for the same outcomes
// (0 connected, 53 path not found, 67 share not found, 85 local name in use, 1200 bad local name,
// 1222 no network, 1326 logon failure, 2250 not connected, 2401 files open), so that a code means
// the same on every platform. Names and texts are Windows-1252 bytes, as the settings file has
// them.
class TDriveConnection {
 public:
  struct TConnectResult {
    qint32 Code = 0;
    QByteArray Message;  // the platform's text for Code; empty when it has none
  };

  virtual ~TDriveConnection() = default;

  // Connects RemoteName to LocalName (deviceless when LocalName is empty), not remembered across
  // logons. Returns when the result is known; the calling thread's event loop keeps running
  // meanwhile (see TLocalWait), and an application that ends meanwhile gives the call up, with no
  // link left behind.
  virtual TConnectResult AddConnection(const QByteArray& LocalName, const QByteArray& RemoteName,
                                       const QByteArray& UserName, const QByteArray& Password) = 0;

  // Cancels the connection that Name (a local name or a remote name) stands for, without force:
  // refused with 2401 while files are open under it. The share stays connected while a link of
  // one of OtherLocalNames (the other entries' local names) still leads into it; only Name's own
  // link goes then. Returns without waiting for the server.
  virtual qint32 CancelConnection(const QByteArray& Name,
                                  const std::vector<QByteArray>& OtherLocalNames) = 0;

  // Whether the connection made for these names still exists. Never touches the share's files.
  virtual bool ConnectionExists(const QByteArray& LocalName, const QByteArray& RemoteName) = 0;
};

#include "platform/windows/Winsock.h"

#include <winsock2.h>

void StartWinsock() {
  // Never cleaned up: Winsock ends with the process.
  static const bool Started = [] {
    WSADATA Data;
    return WSAStartup(MAKEWORD(2, 2), &Data) == 0;
  }();
  (void)Started;
}

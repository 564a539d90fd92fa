#include "platform/windows/IcmpCall.h"

// In this order: winsock2.h before windows.h, both before the IP helper's headers.
#include <winsock2.h>

#include <windows.h>

#include <iphlpapi.h>

#include <icmpapi.h>
#include <winternl.h>  // IO_STATUS_BLOCK

namespace WinIcmp {

void* Open(quint32& Error) {
  const HANDLE Handle = IcmpCreateFile();
  if (Handle != INVALID_HANDLE_VALUE) return Handle;
  Error = GetLastError();
  return nullptr;
}

void Close(void* Handle) {
  IcmpCloseHandle(Handle);
}

quint32 BufferSize(quint16 DataSize) {
  // One reply record with the echoed data, room for an ICMP error's 8 bytes, and the status
  // block the system keeps at the end for an asynchronous request.
  return quint32(sizeof(ICMP_ECHO_REPLY) + DataSize + 8 + sizeof(IO_STATUS_BLOCK));
}

quint32 Start(void* Handle, void* Event, quint32 Address, const char* Data, quint16 DataSize,
              quint8 Ttl, quint32 TimeoutMs, void* Buffer, quint32 Size) {
  IP_OPTION_INFORMATION Options{};
  Options.Ttl = Ttl;
  if (IcmpSendEcho2(Handle, Event, nullptr, nullptr, Address, const_cast<char*>(Data), DataSize,
                    &Options, Buffer, Size, TimeoutMs) != 0)
    return 0;  // answered already: the event is set
  const DWORD Error = GetLastError();
  return Error == ERROR_IO_PENDING ? 0 : Error;
}

bool Parse(void* Buffer, quint32 Size, TAnswer& Answer, quint32& Error) {
  if (IcmpParseReplies(Buffer, Size) == 0) {
    Error = GetLastError();
    return false;
  }
  const auto& Reply = *static_cast<const ICMP_ECHO_REPLY*>(Buffer);
  Answer.Address = Reply.Address;
  Answer.Status = Reply.Status;
  Answer.RoundTripTime = Reply.RoundTripTime;
  Answer.DataSize = Reply.DataSize;
  Answer.Ttl = Reply.Options.Ttl;
  Answer.Tos = Reply.Options.Tos;
  Answer.Flags = Reply.Options.Flags;
  Answer.OptionsSize = Reply.Options.OptionsSize;
  return true;
}

}  // namespace WinIcmp

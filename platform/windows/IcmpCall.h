#pragma once
// iphlpapi's ICMP calls, in a unit of their own: the records of the Windows headers have the
// names that platform/EchoSocket.h gives its own.

#include <QtGlobal>

namespace WinIcmp {

// The first reply record of an answer, field by field.
struct TAnswer {
  quint32 Address = 0;
  quint32 Status = 0;
  quint32 RoundTripTime = 0;
  quint16 DataSize = 0;
  quint8 Ttl = 0;
  quint8 Tos = 0;
  quint8 Flags = 0;
  quint8 OptionsSize = 0;
};

// IcmpCreateFile: the handle, or null with the system error in Error.
void* Open(quint32& Error);
void Close(void* Handle);
// The reply buffer a request carrying DataSize bytes needs.
quint32 BufferSize(quint16 DataSize);
// Starts one echo request to Address (network byte order) that ends after at most TimeoutMs;
// Event is set when its answer, or its end, is in Buffer. 0 when under way, else the error.
quint32 Start(void* Handle, void* Event, quint32 Address, const char* Data, quint16 DataSize,
              quint8 Ttl, quint32 TimeoutMs, void* Buffer, quint32 Size);
// The answer of a request that has ended: true with its first reply record, false with the error
// (IP_REQ_TIMED_OUT when no reply came).
bool Parse(void* Buffer, quint32 Size, TAnswer& Answer, quint32& Error);

}  // namespace WinIcmp

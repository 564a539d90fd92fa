/*
 * Makes, ends and looks up network drive connections through the WNet calls. Names and passwords
 * come in as code page 1252 bytes and are widened for Windows; message texts go back the same way.
 * AddConnection runs the blocking call aside and hands back its code with a text, while
 * ConnectionExists asks by drive letter or, without one, searches the user's connections.
 */
#include "platform/windows/WNetConnection.h"

#include "platform/CodePage.h"
#include "platform/LocalWait.h"
#include "platform/windows/SystemText.h"

#include <windows.h>
#include <winnetwk.h>

#include <string>

namespace {

std::wstring Wide(const QByteArray& Cp1252) {
  return FromCp1252(Cp1252).toStdWString();
}

// The text for Code: the provider's own for an extended error, else the system's.
QByteArray MessageFor(DWORD Code) {
  if (Code == ERROR_EXTENDED_ERROR) {
    DWORD ProviderCode = 0;
    wchar_t Text[512] = {};
    wchar_t Provider[256] = {};
    // An extended error without a provider text falls through to the system's text for the code.
    if (WNetGetLastErrorW(&ProviderCode, Text, 512, Provider, 256) == NO_ERROR && Text[0])
      return ToCp1252(QString::fromWCharArray(Text).trimmed());
  }
  return ToCp1252(SystemErrorText(Code));
}

bool SameName(const wchar_t* A, const std::wstring& B) {
  return A &&
         QString::fromWCharArray(A).compare(QString::fromStdWString(B), Qt::CaseInsensitive) == 0;
}

// Whether a deviceless connection to Remote is among the user's connections.
bool DevicelessConnected(const std::wstring& Remote) {
  HANDLE Enum = nullptr;
  if (WNetOpenEnumW(RESOURCE_CONNECTED, RESOURCETYPE_DISK, 0, nullptr, &Enum) != NO_ERROR)
    return false;
  bool Found = false;
  alignas(NETRESOURCEW) char Buffer[16384];
  for (;;) {
    // Count and Size are both input and output, so they are set afresh for each call; -1 asks for
    // as many entries as fit. The end of the list and a failure both end the loop, and then the
    // answer is false.
    DWORD Count = DWORD(-1);
    DWORD Size = sizeof Buffer;
    if (WNetEnumResourceW(Enum, &Count, Buffer, &Size) != NO_ERROR) break;
    const auto* Resources = reinterpret_cast<const NETRESOURCEW*>(Buffer);
    for (DWORD i = 0; i < Count && !Found; ++i)
      Found = !Resources[i].lpLocalName && SameName(Resources[i].lpRemoteName, Remote);
    if (Found) break;
  }
  WNetCloseEnum(Enum);
  return Found;
}

}  // namespace

TDriveConnection::TConnectResult TWNetConnection::AddConnection(const QByteArray& LocalName,
                                                                const QByteArray& RemoteName,
                                                                const QByteArray& UserName,
                                                                const QByteArray& Password) {
  std::wstring Local = Wide(LocalName);
  std::wstring Remote = Wide(RemoteName);
  const std::wstring User = Wide(UserName);
  const std::wstring Secret = Wide(Password);
  NETRESOURCEW Resource{};
  Resource.dwType = RESOURCETYPE_DISK;
  // A null local name asks for a connection without a drive letter.
  Resource.lpLocalName = Local.empty() ? nullptr : Local.data();
  Resource.lpRemoteName = Remote.data();
  DWORD Code = ERROR_CANCELLED;
  QByteArray Message;
  // The call cannot be interrupted: a wait given up still waits for it, then takes back what it
  // made, so that no link is left behind.
  const TLocalWait::TOutcome Outcome = RunAside(
      [&] {
        Code = WNetAddConnection2W(&Resource, Secret.c_str(), User.c_str(), 0);
        // Windows keeps the last WNet error per thread, so the text must be fetched here, on the
        // thread that made the call.
        Message = MessageFor(Code);
      },
      [] {});
  if (Outcome != TLocalWait::wtFinished) {
    // The caller is told the connection was cancelled, so one that succeeded late is undone by its
    // letter, or by its remote name when deviceless. TRUE forces this even with files open.
    if (Code == NO_ERROR)
      WNetCancelConnection2W(Local.empty() ? Remote.c_str() : Local.c_str(), 0, TRUE);
    return {qint32(ERROR_CANCELLED), MessageFor(ERROR_CANCELLED)};
  }
  return {qint32(Code), Message};
}

qint32 TWNetConnection::CancelConnection(const QByteArray& Name, const std::vector<QByteArray>&) {
  // FALSE leaves a connection with open files in place and returns the error.
  return qint32(WNetCancelConnection2W(Wide(Name).c_str(), 0, FALSE));
}

bool TWNetConnection::ConnectionExists(const QByteArray& LocalName, const QByteArray& RemoteName) {
  const std::wstring Remote = Wide(RemoteName);
  if (LocalName.isEmpty()) return DevicelessConnected(Remote);
  wchar_t Connected[1024];
  DWORD Size = 1024;
  // A letter connected to another share counts as not connected: with H: on \\a\x, asking for
  // \\a\y gives false.
  return WNetGetConnectionW(Wide(LocalName).c_str(), Connected, &Size) == NO_ERROR &&
         SameName(Connected, Remote);
}

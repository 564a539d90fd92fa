/*
 * Asks Windows for an error code's message and falls back to the number, as in "error 12345".
 */
#include "platform/windows/SystemText.h"

#include <windows.h>

QString SystemErrorText(quint32 Code) {
  wchar_t* Text = nullptr;
  const DWORD Size = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, Code, 0, reinterpret_cast<wchar_t*>(&Text), 0, nullptr);
  QString Result = Size ? QString::fromWCharArray(Text, int(Size)).trimmed()
                        : QStringLiteral("error %1").arg(Code);
  // Text is still null when no message was found; LocalFree accepts that.
  LocalFree(Text);
  return Result;
}

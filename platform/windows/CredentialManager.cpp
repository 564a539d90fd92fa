/*
 * Keeps passwords as generic credentials through the Win32 credential calls. Read, Write and
 * Remove all build the target name with TargetName, so what Write stores under a key is what the
 * other two find. An absent entry is no failure: Read returns Found unset with no error text, and
 * Remove returns an empty string, as it does on success.
 */
#include "platform/windows/CredentialManager.h"

#include "platform/windows/SystemText.h"

#include <windows.h>

#include <wincred.h>

#include <string>

namespace {

std::wstring Wide(const QString& Text) {
  return Text.toStdWString();
}

}  // namespace

QString TCredentialManager::TargetName(const QString& Key) {
  return QStringLiteral("HUZ/") + Key;
}

TCredentialStore::TReadResult TCredentialManager::Read(const QString& Key) {
  TReadResult Result;
  PCREDENTIALW Credential = nullptr;
  if (!CredReadW(Wide(TargetName(Key)).c_str(), CRED_TYPE_GENERIC, 0, &Credential)) {
    const DWORD Error = GetLastError();
    if (Error != ERROR_NOT_FOUND) Result.Error = SystemErrorText(Error);
    return Result;
  }
  Result.Found = true;
  Result.Password = QByteArray(reinterpret_cast<const char*>(Credential->CredentialBlob),
                               qsizetype(Credential->CredentialBlobSize));
  // CredReadW allocated this record, blob included; Result holds its own copy of the bytes by now.
  CredFree(Credential);
  return Result;
}

QString TCredentialManager::Write(const QString& Key, const QByteArray& Password) {
  // Credential only points into Target and User, so both must live until CredWriteW returns.
  std::wstring Target = Wide(TargetName(Key));
  std::wstring User = L"HUZ";
  CREDENTIALW Credential{};
  Credential.Type = CRED_TYPE_GENERIC;
  Credential.TargetName = Target.data();
  Credential.UserName = User.data();
  Credential.CredentialBlobSize = DWORD(Password.size());
  Credential.CredentialBlob = reinterpret_cast<LPBYTE>(const_cast<char*>(Password.constData()));
  Credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
  if (!CredWriteW(&Credential, 0)) return SystemErrorText(GetLastError());
  return {};
}

QString TCredentialManager::Remove(const QString& Key) {
  if (CredDeleteW(Wide(TargetName(Key)).c_str(), CRED_TYPE_GENERIC, 0)) return {};
  const DWORD Error = GetLastError();
  return Error == ERROR_NOT_FOUND ? QString() : SystemErrorText(Error);
}

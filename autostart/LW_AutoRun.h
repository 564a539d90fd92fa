#pragma once
// LWAutoRun enters a program into the desktop session's autostart, or removes it, as a Run or
// RunOnce value of the Windows registry does. The store is XDG autostart: the value named N is
// the desktop entry "N.desktop" whose Exec holds the value's data, in
//   rlLocalMachine: autostart/ under the first of $XDG_CONFIG_DIRS (/etc/xdg: root's to write),
//   rlCurrentUser:  $XDG_CONFIG_HOME/autostart (~/.config/autostart).
// The owner sets the properties and then Active to true; nothing happens before. Failures are
// silent: the program goes on as if the entry had been written or removed.

#include <QByteArray>
#include <QByteArrayList>

enum LwRegLoc : quint8 { rlLocalMachine = 0, rlCurrentUser = 1 };
enum LwRun : quint8 { ruRun = 0, ruRunOnce = 1 };
enum LwAction : quint8 { acDelete = 0, acAdd = 1 };

class LWAutoRun {
 public:
  // Every setting zero or empty but AppSelf, which is true.
  LWAutoRun();

  LwRegLoc RegistryLocation() const { return FRegistryLocation; }
  void SetRegistryLocation(LwRegLoc Value);
  LwRun Run() const { return FRun; }
  void SetRun(LwRun Value);
  LwAction Action() const { return FAction; }
  void SetAction(LwAction Value) { FAction = Value; }
  // The registry value the settings address, with its data, for display:
  // "\HKEY_CURRENT_USER\SOFTWARE\Microsoft\Windows\CurrentVersion\Run\HUZ --- /usr/bin/huz".
  // Writes are ignored; it follows every setting but Action.
  const QByteArray& Path() const { return FPath; }
  void SetPath(const QByteArray&) {}
  // The command line written when AppSelf is false, as the desktop entry's Exec key reads it
  // (arguments split at blanks, quoted in double quotes); a '%' stays a '%'.
  const QByteArray& ApplicationName() const { return FApplicationName; }
  void SetApplicationName(const QByteArray& Value);
  // Always false. Writing true performs Action (again each time); writing false does nothing.
  bool Active() const { return false; }
  void SetActive(bool Value);
  // The value's name, Windows-1252 text; empty names the key's unnamed value, the entry
  // "(Default).desktop". A name is never a path: '/' and the like are escaped in the file name.
  const QByteArray& KeyValue() const { return FKeyValue; }
  void SetKeyValue(const QByteArray& Value);
  // True: the value's data is the running executable's full path, quoted.
  bool AppSelf() const { return FAppSelf; }
  void SetAppSelf(bool Value);
  // With AppSelf: the arguments the program is started with, each quoted after its path.
  const QByteArrayList& Arguments() const { return FArguments; }
  void SetArguments(const QByteArrayList& Value);

 private:
  void BuildPath();
  void ApplyAction();
  // The desktop entry's text; FileName is where it goes, which a RunOnce entry removes.
  QByteArray EntryText(const QByteArray& FileName) const;

  LwRegLoc FRegistryLocation = rlLocalMachine;
  LwRun FRun = ruRun;
  LwAction FAction = acDelete;
  QByteArray FPath;
  QByteArray FApplicationName;
  QByteArray FKeyValue;
  bool FAppSelf = true;
  QByteArrayList FArguments;
};

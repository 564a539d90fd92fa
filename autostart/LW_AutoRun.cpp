#include "autostart/LW_AutoRun.h"

#include "platform/AtomicFile.h"
#include "platform/CodePage.h"
#include "platform/LocalFile.h"

#include <algorithm>

namespace {

// The name of the key's unnamed value, as the registry editor shows it.
const QByteArray DefaultName = "(Default)";

// The entry's file name for the value Name. '/' (which would reach another folder) and NUL are
// escaped as %XX, and '%' itself, so that two names never share a file; so are a leading '.',
// which would hide the entry from sessions that skip hidden files, and a leading '(', which
// keeps "(Default)" for the unnamed value alone.
QByteArray EntryFileName(const QByteArray& Name) {
  if (Name.isEmpty()) return DefaultName + ".desktop";
  QByteArray File;
  for (qsizetype i = 0; i < Name.size(); ++i) {
    const char Byte = Name[i];
    if (Byte == '/' || Byte == '\0' || Byte == '%' || (i == 0 && (Byte == '.' || Byte == '(')))
      File += '%' + QByteArray::number(uchar(Byte), 16).toUpper().rightJustified(2, '0');
    else
      File += Byte;
  }
  return File + ".desktop";
}

// A literal '%' in Exec is "%%": a single one starts a field code.
QByteArray LiteralPercent(const QByteArray& Text) {
  return QByteArray(Text).replace("%", "%%");
}

// One argument of Exec, quoted as desktop entries quote their arguments: in double quotes, with
// '"', '`', '$' and '\' escaped by a backslash. The launcher passes it on as one argument, and no
// shell ever reads it.
QByteArray ExecArgument(const QByteArray& Argument) {
  QByteArray Quoted = "\"";
  for (const char Byte : LiteralPercent(Argument)) {
    if (Byte == '"' || Byte == '`' || Byte == '$' || Byte == '\\') Quoted += '\\';
    Quoted += Byte;
  }
  return Quoted + '"';
}

// Exec for Script run by sh with the arguments Arguments and then Command (each already in Exec
// syntax): the names travel as arguments, never as shell code.
QByteArray InShell(const QByteArray& Script, const QByteArray& Arguments,
                   const QByteArray& Command) {
  QByteArray Exec = ExecArgument("sh") + ' ' + ExecArgument("-c") + ' ' + ExecArgument(Script) +
                    ' ' + ExecArgument("sh");
  for (const QByteArray& Part : {Arguments, Command})
    if (!Part.isEmpty()) Exec += ' ' + Part;
  return Exec;
}

// Argument as a format of printf that prints its bytes: all but letters and digits as octal
// escapes, so that it is ASCII whatever it holds.
QByteArray PrintfFormat(const QByteArray& Argument) {
  QByteArray Format;
  for (const char Byte : Argument) {
    if ((Byte >= 'a' && Byte <= 'z') || (Byte >= 'A' && Byte <= 'Z') ||
        (Byte >= '0' && Byte <= '9'))
      Format += Byte;
    else
      Format += '\\' + QByteArray::number(uchar(Byte), 8).rightJustified(3, '0');
  }
  return Format;
}

// Exec for the command line Command (its program first, each part as bytes). A desktop entry is
// UTF-8 text: where a part is not, the shell rebuilds every part from its printf form (the 'x'
// keeps a trailing line break from the command substitution). GLib looks for the program before
// it turns "%%" back into '%', and finds none whose path holds one: the shell starts such a
// program.
QByteArray ExecLine(const QByteArrayList& Command) {
  const bool Utf8 = std::all_of(Command.begin(), Command.end(),
                                [](const QByteArray& Part) { return Part.isValidUtf8(); });
  QByteArray Parts;
  for (const QByteArray& Part : Command)
    Parts += (Parts.isEmpty() ? "" : " ") + ExecArgument(Utf8 ? Part : PrintfFormat(Part));
  if (!Utf8)
    return InShell(
        "n=$#; for a; do b=$(printf \"${a}x\"); set -- \"$@\" \"${b%x}\"; done; shift $n; "
        "exec \"$@\"",
        Parts, {});
  return Command.first().contains('%') ? InShell("exec \"$@\"", {}, Parts) : Parts;
}

// Value written as a string of a desktop entry: a backslash, line breaks and tabs escaped, and a
// leading blank, which a reader would strip.
QByteArray StringValue(const QByteArray& Value) {
  QByteArray Escaped = QByteArray(Value)
                           .replace('\\', "\\\\")
                           .replace('\n', "\\n")
                           .replace('\t', "\\t")
                           .replace('\r', "\\r");
  if (Escaped.startsWith(' ')) Escaped.replace(0, 1, "\\s");
  return Escaped;
}

}  // namespace

LWAutoRun::LWAutoRun() {
  BuildPath();
}

void LWAutoRun::SetRegistryLocation(LwRegLoc Value) {
  if (Value == FRegistryLocation) return;
  FRegistryLocation = Value;
  BuildPath();
}

void LWAutoRun::SetRun(LwRun Value) {
  if (Value == FRun) return;
  FRun = Value;
  BuildPath();
}

void LWAutoRun::SetApplicationName(const QByteArray& Value) {
  if (Value == FApplicationName) return;
  FApplicationName = Value;
  BuildPath();
}

void LWAutoRun::SetActive(bool Value) {
  if (Value) ApplyAction();
}

void LWAutoRun::SetKeyValue(const QByteArray& Value) {
  if (Value == FKeyValue) return;
  FKeyValue = Value;
  BuildPath();
}

void LWAutoRun::SetAppSelf(bool Value) {
  if (Value == FAppSelf) return;
  FAppSelf = Value;
  BuildPath();
}

void LWAutoRun::SetArguments(const QByteArrayList& Value) {
  if (Value == FArguments) return;
  FArguments = Value;
  BuildPath();
}

void LWAutoRun::BuildPath() {
  FPath = FRegistryLocation == rlLocalMachine ? "\\HKEY_LOCAL_MACHINE" : "\\HKEY_CURRENT_USER";
  FPath += "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\";
  FPath += FRun == ruRun ? "Run" : "RunOnce";
  FPath += '\\' + FKeyValue + " --- ";
  FPath += FAppSelf ? ExecutablePath() : FApplicationName;
  if (FAppSelf)
    for (const QByteArray& Argument : FArguments) FPath += ' ' + Argument;
}

// The folder is created as the registry creates a missing key, for a delete too. Whatever fails
// (the folder, the write, the removal of an entry that is not there) is not reported.
void LWAutoRun::ApplyAction() {
  const QByteArray Folder =
      (FRegistryLocation == rlLocalMachine ? FirstConfigDir() : ConfigHome()) + "/autostart";
  MakeDirectories(Folder);
  const QByteArray FileName = Folder + '/' + EntryFileName(FKeyValue);
  if (FAction == acAdd)
    WriteFileAtomically(FileName, EntryText(FileName));
  else
    RemoveFile(FileName);
}

QByteArray LWAutoRun::EntryText(const QByteArray& FileName) const {
  // Removes its own entry before the program starts.
  const QByteArray RemoveThenRun = "rm -f -- \"$1\"; shift; exec \"$@\"";
  QByteArray Exec;
  if (FAppSelf) {
    QByteArrayList Command = QByteArrayList{ExecutablePath()} + FArguments;
    if (FRun == ruRunOnce)
      Command = QByteArrayList{"sh", "-c", RemoveThenRun, "sh", FileName} + Command;
    Exec = ExecLine(Command);
  } else {
    Exec = LiteralPercent(FApplicationName);
    if (FRun == ruRunOnce) Exec = InShell(RemoveThenRun, ExecArgument(FileName), Exec);
  }
  const QByteArray Name = FKeyValue.isEmpty() ? DefaultName : FromCp1252(FKeyValue).toUtf8();
  return "[Desktop Entry]\nType=Application\nName=" + StringValue(Name) +
         "\nExec=" + StringValue(Exec) + '\n';
}

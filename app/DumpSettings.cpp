/*
 * Turns a settings file into one line of JSON on standard output. The file is read and decoded
 * into a TSettingsBlock, which SettingsJson then joins into text by hand. JsonString and
 * JsonNumber keep the file's texts and floating-point values valid as JSON.
 */
#include "app/DumpSettings.h"

#include "engine/Settings.h"
#include "platform/CodePage.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace {

QByteArray JsonString(const QByteArray& Cp1252) {
  QByteArray Out = "\"";
  for (const QChar c : FromCp1252(Cp1252)) {
    const char16_t u = c.unicode();
    if (u == '"' || u == '\\') {
      Out += '\\';
      Out += char(u);
    } else if (u < 0x20 || (u >= 0x7F && u <= 0x9F)) {
      char Escape[8];
      std::snprintf(Escape, sizeof Escape, "\\u%04x", unsigned(u));
      Out += Escape;
    } else {
      Out += QString(c).toUtf8();
    }
  }
  return Out + '"';
}

// JSON has no NaN or infinity, hence null. to_chars ignores the locale, so the decimal sign stays
// a point, and writes no NUL, so the length comes from End.
QByteArray JsonNumber(double Value) {
  if (!std::isfinite(Value)) return "null";
  char Buffer[32];
  const auto End = std::to_chars(Buffer, Buffer + sizeof Buffer, Value).ptr;
  return QByteArray(Buffer, End - Buffer);
}

}  // namespace

QByteArray SettingsJson(const TSettingsBlock& Block) {
  QByteArray Out = "{\"TimerInterval\":" + QByteArray::number(Block.TimerInterval) +
                   ",\"SoundEnabled\":" + QByteArray::number(Block.SoundEnabled) +
                   ",\"AutoRunEnabled\":" + QByteArray::number(Block.AutoRunEnabled) +
                   ",\"Entries\":[";
  // Entries are numbered from 1, so the comma comes before every entry but the first.
  for (int n = 1; n <= EntryCount; ++n) {
    const TConnectionEntry& E = Block.Entry(n);
    if (n > 1) Out += ',';
    Out +=
        "{\"No\":" + QByteArray::number(n) + ",\"Status\":" + QByteArray::number(E.Status) +
        ",\"StatusName\":" + JsonString(StatusName(E.Status)) + ",\"Name\":" + JsonString(E.Name) +
        ",\"Address\":" + JsonString(E.Address) + ",\"LocalName\":" + JsonString(E.LocalName) +
        ",\"RemoteName\":" + JsonString(E.RemoteName) + ",\"UserName\":" + JsonString(E.UserName) +
        ",\"Password\":" + (E.Password.isEmpty() ? "\"\"" : "\"set\"") +
        ",\"LastPing\":" + JsonNumber(E.LastPing) + "}";
  }
  return Out + "]}\n";
}

int DumpSettings(const QByteArray& FileName) {
  const TSettingsFileRead File = ReadSettingsFile(FileName, SettingsFileSize);
  // A short file stops here, before DecodeSettings takes the bytes as a full block.
  if (File.State != TSettingsFileRead::Read) {
    std::fprintf(stderr, "huz: %s\n", File.Error.constData());
    return 2;
  }
  TSettingsBlock Block;
  DecodeSettings(File.Bytes, SettingsFileSize, Block);
  const QByteArray Out = SettingsJson(Block);
  std::fwrite(Out.constData(), 1, Out.size(), stdout);
  return 0;
}

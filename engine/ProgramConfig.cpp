#include "engine/ProgramConfig.h"

#include "platform/LocalFile.h"

#include <QByteArrayList>

namespace {

// More than a hand-written switch file ever holds.
constexpr qint64 MaxConfigSize = 65536;

}  // namespace

QByteArray ProgramConfigFileName() {
  return ConfigHome() + "/huz/huz.conf";
}

TProgramConfig ReadProgramConfig(const QByteArray& FileName) {
  TProgramConfig Config;
  const TFileRead File = ReadRegularFile(FileName, MaxConfigSize + 1);
  if (File.Missing) return Config;
  if (!File.Error.isEmpty()) {
    Config.Error = FileName + ": " + File.Error;
    return Config;
  }
  if (File.Bytes.size() > MaxConfigSize) {
    Config.Error = FileName + ": larger than 64 KiB";
    return Config;
  }
  QByteArray Section;
  for (const QByteArray& Raw : File.Bytes.split('\n')) {
    const QByteArray Line = Raw.trimmed();
    if (Line.isEmpty() || Line.startsWith(';') || Line.startsWith('#')) continue;
    if (Line.startsWith('[') && Line.endsWith(']')) {
      Section = Line.mid(1, Line.size() - 2).trimmed();
      continue;
    }
    const qsizetype Equals = Line.indexOf('=');
    if (Section != "Cycle" || Equals < 0 || Line.left(Equals).trimmed() != "ReactToNetworkChanges")
      continue;
    const QByteArray Value = Line.mid(Equals + 1).trimmed().toLower();
    if (Value == "true" || Value == "1") {
      Config.ReactToNetworkChanges = true;
    } else if (Value == "false" || Value == "0") {
      Config.ReactToNetworkChanges = false;
    } else {
      Config.ReactToNetworkChanges = false;
      Config.Error = FileName + ": ReactToNetworkChanges is neither true nor false";
      return Config;
    }
  }
  return Config;
}

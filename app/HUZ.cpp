// The program entry: parses the few options and starts what they ask for.
#include "app/DumpSettings.h"
#include "engine/Settings.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
  QCoreApplication App(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("huz"));
  QCoreApplication::setApplicationVersion(QStringLiteral(HUZ_VERSION));

  QCommandLineParser Parser;
  Parser.setApplicationDescription(
      QStringLiteral("Velmora Automatic Connection: keeps network drives connected to file "
                     "servers that are not always reachable."));
  Parser.addHelpOption();
  Parser.addVersionOption();
  const QCommandLineOption SettingsOption(
      QStringLiteral("settings"),
      QStringLiteral("Use FILE as the settings file instead of huz.set beside the program "
                     "(or $XDG_CONFIG_HOME/huz/huz.set)."),
      QStringLiteral("FILE"));
  const QCommandLineOption DumpOption(
      QStringLiteral("dump-settings"),
      QStringLiteral("Print the settings FILE as JSON (passwords only as \"set\") and exit."),
      QStringLiteral("FILE"));
  Parser.addOptions({SettingsOption, DumpOption});
  Parser.process(App);

  if (Parser.isSet(DumpOption)) return DumpSettings(Parser.value(DumpOption));

  const QString FileName =
      Parser.isSet(SettingsOption) ? Parser.value(SettingsOption) : DefaultSettingsFileName();
  std::fprintf(stderr, "huz: settings file %s; the window is not available in this build yet.\n",
               qPrintable(FileName));
  return 0;
}

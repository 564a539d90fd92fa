// The program entry: parses the few options and starts what they ask for.
#include "app/DumpSettings.h"
#include "app/Headless.h"
#include "app/ProbeCommand.h"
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
  const QCommandLineOption ProbeOption(
      QStringLiteral("probe"),
      QStringLiteral("Resolve HOST and send it one echo request as the cycle does, print the "
                     "cycle's lines and exit: 0 answered, 1 no answer, 3 no ICMP socket."),
      QStringLiteral("HOST"));
  const QCommandLineOption TimeoutOption(
      QStringLiteral("timeout"),
      QStringLiteral("With --probe: wait MS milliseconds for the answer (default 8000)."),
      QStringLiteral("MS"));
  const QCommandLineOption HeadlessOption(
      QStringLiteral("headless"),
      QStringLiteral("Run the connection cycle without a window, print each message as "
                     "entry<TAB>text, and end on SIGINT or SIGTERM."));
  Parser.addOptions({SettingsOption, DumpOption, ProbeOption, TimeoutOption, HeadlessOption});
  // Bad arguments exit with 2, as usage errors do.
  if (!Parser.parse(App.arguments())) {
    std::fprintf(stderr, "huz: %s\n", qPrintable(Parser.errorText()));
    return 2;
  }
  if (Parser.isSet(QStringLiteral("help")) || Parser.isSet(QStringLiteral("help-all")))
    Parser.showHelp();
  if (Parser.isSet(QStringLiteral("version"))) Parser.showVersion();

  if (Parser.isSet(DumpOption)) return DumpSettings(Parser.value(DumpOption));
  if (Parser.isSet(ProbeOption) || Parser.isSet(TimeoutOption))
    return ProbeCommand(Parser.value(ProbeOption),
                        Parser.isSet(TimeoutOption) ? Parser.value(TimeoutOption) : QString());

  const QString FileName =
      Parser.isSet(SettingsOption) ? Parser.value(SettingsOption) : DefaultSettingsFileName();
  if (Parser.isSet(HeadlessOption)) return THeadless::Run(FileName);
  std::fprintf(stderr, "huz: settings file %s; the window is not available in this build yet.\n",
               qPrintable(FileName));
  return 0;
}

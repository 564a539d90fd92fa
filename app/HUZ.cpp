// The program entry: parses the few options and starts what they ask for.
#include "app/DumpSettings.h"
#include "app/Headless.h"
#include "app/ProbeCommand.h"
#include "app/Window.h"
#include "engine/Settings.h"
#include "platform/ProgramPart.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

namespace {

// An option's value as the bytes given: Linux arguments, file names among them, need not be
// UTF-8, and QCoreApplication::arguments() replaces what is not.
QByteArray Bytes(const QCommandLineParser& Parser, const QCommandLineOption& Option) {
  return Parser.value(Option).toLatin1();
}

}  // namespace

// The mode is chosen before any application object exists: the window makes its own, with Qt Gui.
int main(int argc, char** argv) {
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
      QStringLiteral("With --probe: take at most MS milliseconds, the name lookup included "
                     "(default 8000)."),
      QStringLiteral("MS"));
  const QCommandLineOption HeadlessOption(
      QStringLiteral("headless"),
      QStringLiteral(
          "Run the connection cycle without a window, print each message that differs "
          "from its entry's last one as entry<TAB>text, and end on SIGINT, SIGTERM or SIGHUP."));
  const QCommandLineOption VerboseOption(
      QStringLiteral("verbose"),
      QStringLiteral("With --headless: print every message, and the libraries' warnings."));
  const QCommandLineOption ReactOption(
      QStringLiteral("react-to-network"),
      QStringLiteral("With --headless: once the network has changed or the machine has woken, "
                     "serve every entry not on hold once, back to back, as [Cycle] "
                     "ReactToNetworkChanges=true in $XDG_CONFIG_HOME/huz/huz.conf does."));
  Parser.addOptions(
      {SettingsOption, DumpOption, ProbeOption, TimeoutOption, HeadlessOption, VerboseOption});
  Parser.addOption(ReactOption);
  // Latin-1 maps each byte of argv to one character and back, so values keep their bytes.
  QStringList Arguments;
  for (int i = 0; i < argc; ++i) Arguments << QString::fromLatin1(argv[i]);
  // Bad arguments exit with 2, as usage errors do.
  if (!Parser.parse(Arguments)) {
    std::fprintf(stderr, "huz: %s\n", Parser.errorText().toLatin1().constData());
    return 2;
  }
  // The settings file, for the two modes that run the cycle.
  const bool Named = Parser.isSet(SettingsOption);
  const auto SettingsFileName = [&] {
    return Named ? Bytes(Parser, SettingsOption) : DefaultSettingsFileName();
  };
  const bool Window =
      !Parser.isSet(DumpOption) && !Parser.isSet(ProbeOption) && !Parser.isSet(TimeoutOption) &&
      !Parser.isSet(HeadlessOption) && !Parser.isSet(QStringLiteral("help")) &&
      !Parser.isSet(QStringLiteral("help-all")) && !Parser.isSet(QStringLiteral("version"));
  if (Window) {
    QByteArray Error;
    auto* Run = reinterpret_cast<TWindowEntry*>(LoadProgramPart(WindowLibrary, WindowEntry, Error));
    if (!Run) {
      std::fprintf(stderr, "huz: cannot load the window: %s\n", Error.constData());
      return 2;
    }
    return Run(argc, argv, SettingsFileName(), Named);
  }

  QCoreApplication App(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("huz"));
  QCoreApplication::setApplicationVersion(QStringLiteral(HUZ_VERSION));
  if (Parser.isSet(QStringLiteral("help")) || Parser.isSet(QStringLiteral("help-all")))
    Parser.showHelp();
  if (Parser.isSet(QStringLiteral("version"))) Parser.showVersion();

  if (Parser.isSet(DumpOption)) return DumpSettings(Bytes(Parser, DumpOption));
  if (Parser.isSet(ProbeOption) || Parser.isSet(TimeoutOption))
    return ProbeCommand(Bytes(Parser, ProbeOption),
                        Parser.isSet(TimeoutOption)
                            ? std::optional<QByteArray>(Bytes(Parser, TimeoutOption))
                            : std::nullopt);

  // --headless, the one mode left.
  QByteArray Error;
  auto* Run =
      reinterpret_cast<THeadlessEntry*>(LoadProgramPart(HeadlessLibrary, HeadlessEntry, Error));
  if (!Run) {
    std::fprintf(stderr, "huz: cannot load the headless mode: %s\n", Error.constData());
    return 2;
  }
  return Run(SettingsFileName(), Named, Parser.isSet(VerboseOption), Parser.isSet(ReactOption));
}

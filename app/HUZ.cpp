// The program entry: reads the options, chooses the mode they name and starts it.
#include "app/CycleMode.h"
#include "app/DumpSettings.h"
#include "app/Headless.h"
#include "app/ProbeCommand.h"
#include "app/Window.h"
#include "engine/MainForm.h"
#include "engine/Settings.h"
#include "platform/ProgramPart.h"

#include <QByteArrayList>
#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <vector>

namespace {

// The modes; the window is the one that no option names.
enum TMode : unsigned { mdWindow = 1, mdHeadless = 2, mdProbe = 4, mdDumpSettings = 8 };

// An option and the modes that take it (a bit per TMode). One that Names a mode is taken by that
// mode alone and chooses it. The parser knows only the options of the table, besides --help and
// --version.
struct TOptionRow {
  const QCommandLineOption& Option;
  unsigned Modes;
  bool Names = false;
};

// An option's value as the bytes given: Linux arguments, file names among them, need not be
// UTF-8, and QCoreApplication::arguments() replaces what is not.
QByteArray Bytes(const QCommandLineParser& Parser, const QCommandLineOption& Option) {
  return Parser.value(Option).toLatin1();
}

QByteArray OptionName(const QCommandLineOption& Option) {
  return "--" + Option.names().first().toLatin1();
}

// Modes as a message names them: "the window" and the options that name the others.
QByteArray ModeNames(unsigned Modes, const std::vector<TOptionRow>& Table) {
  QByteArrayList Names;
  if (Modes & mdWindow) Names << "the window";
  for (const TOptionRow& Row : Table)
    if (Row.Names && (Row.Modes & Modes)) Names << OptionName(Row.Option);
  return Names.join(" and ");
}

// The mode that the options given name, the window when none does; 0 when they do not go
// together, which standard error then says.
unsigned ChosenMode(const QCommandLineParser& Parser, const std::vector<TOptionRow>& Table) {
  const TOptionRow* Naming = nullptr;
  for (const TOptionRow& Row : Table) {
    if (!Row.Names || !Parser.isSet(Row.Option)) continue;
    if (Naming) {
      std::fprintf(stderr, "huz: %s cannot be used with %s\n", OptionName(Row.Option).constData(),
                   OptionName(Naming->Option).constData());
      return 0;
    }
    Naming = &Row;
  }
  const unsigned Mode = Naming ? Naming->Modes : mdWindow;
  for (const TOptionRow& Row : Table) {
    if (!Parser.isSet(Row.Option) || (Row.Modes & Mode)) continue;
    std::fprintf(stderr, "huz: %s is an option of %s, not of %s\n",
                 OptionName(Row.Option).constData(), ModeNames(Row.Modes, Table).constData(),
                 ModeNames(Mode, Table).constData());
    return 0;
  }
  return Mode;
}

// The window or --headless: the mode's library, loaded before any application object exists.
int StartCycleMode(const TCyclePart& Part, int& argc, char** argv, const TCycleOptions& Options) {
  QByteArray Error;
  auto* Run = reinterpret_cast<TCycleEntry*>(LoadProgramPart(Part.Library, Part.Entry, Error));
  if (!Run) {
    std::fprintf(stderr, "huz: cannot load %s: %s\n", Part.Name, Error.constData());
    return 2;
  }
  return Run(argc, argv, Options);
}

// The program's options, each in the table with the modes that take it.
struct TOptions {
  const QCommandLineOption Settings{
      QStringLiteral("settings"),
      QStringLiteral("Use FILE as the settings file instead of huz.set beside the program "
                     "(or $XDG_CONFIG_HOME/huz/huz.set)."),
      QStringLiteral("FILE")};
  const QCommandLineOption DumpSettings{
      QStringLiteral("dump-settings"),
      QStringLiteral("Print the settings FILE as JSON (passwords only as \"set\") and exit."),
      QStringLiteral("FILE")};
  const QCommandLineOption Probe{
      QStringLiteral("probe"),
      QStringLiteral("Resolve HOST and send it one echo request as the cycle does, print the "
                     "cycle's lines and exit: 0 answered, 1 no answer, 3 no ICMP socket."),
      QStringLiteral("HOST")};
  const QCommandLineOption Timeout{
      QStringLiteral("timeout"),
      QStringLiteral("With --probe: take at most MS milliseconds, the name lookup included "
                     "(default %1).")
          .arg(TMain::EchoTimeout),
      QStringLiteral("MS")};
  const QCommandLineOption Headless{
      QStringLiteral("headless"),
      QStringLiteral(
          "Run the connection cycle without a window, print each message that differs "
          "from its entry's last one as entry<TAB>text, and end on SIGINT, SIGTERM or SIGHUP.")};
  const QCommandLineOption Verbose{
      QStringLiteral("verbose"),
      QStringLiteral("With --headless: print every message, and the libraries' warnings.")};
  const QCommandLineOption React{
      QStringLiteral("react-to-network"),
      QStringLiteral("With --headless: once the network has changed or the machine has woken, "
                     "serve every entry not on hold once, back to back, as [Cycle] "
                     "ReactToNetworkChanges=true in $XDG_CONFIG_HOME/huz/huz.conf does.")};

  const std::vector<TOptionRow> Table{
      {Settings, mdWindow | mdHeadless},
      {DumpSettings, mdDumpSettings, true},
      {Probe, mdProbe, true},
      {Timeout, mdProbe},
      {Headless, mdHeadless, true},
      {Verbose, mdHeadless},
      {React, mdHeadless},
  };
};

}  // namespace

int main(int argc, char** argv) {
  QCommandLineParser Parser;
  Parser.setApplicationDescription(
      QStringLiteral("Velmora Automatic Connection: keeps network drives connected to file "
                     "servers that are not always reachable."));
  Parser.addHelpOption();
  Parser.addVersionOption();
  const TOptions Options;
  for (const TOptionRow& Row : Options.Table) Parser.addOption(Row.Option);
  // Latin-1 maps each byte of argv to one character and back, so values keep their bytes.
  QStringList Arguments;
  for (int i = 0; i < argc; ++i) Arguments << QString::fromLatin1(argv[i]);
  // Bad arguments exit with 2, as usage errors do.
  if (!Parser.parse(Arguments)) {
    std::fprintf(stderr, "huz: %s\n", Parser.errorText().toLatin1().constData());
    return 2;
  }
  // --help and --version print and exit, whatever else is given.
  const bool Help =
      Parser.isSet(QStringLiteral("help")) || Parser.isSet(QStringLiteral("help-all"));
  const bool Version = Parser.isSet(QStringLiteral("version"));
  const unsigned Mode = Help || Version ? 0 : ChosenMode(Parser, Options.Table);
  if (!Help && !Version && Mode == 0) return 2;

  if (Mode == mdWindow || Mode == mdHeadless) {
    TCycleOptions Cycle;
    Cycle.Named = Parser.isSet(Options.Settings);
    Cycle.SettingsFileName =
        Cycle.Named ? Bytes(Parser, Options.Settings) : DefaultSettingsFileName();
    Cycle.Verbose = Parser.isSet(Options.Verbose);
    Cycle.React = Parser.isSet(Options.React);
    return StartCycleMode(Mode == mdWindow ? WindowPart : HeadlessPart, argc, argv, Cycle);
  }

  // The other modes need Qt Core only.
  QCoreApplication App(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("huz"));
  QCoreApplication::setApplicationVersion(QStringLiteral(HUZ_VERSION));
  if (Help) Parser.showHelp();
  if (Version) Parser.showVersion();
  if (Mode == mdDumpSettings) return DumpSettings(Bytes(Parser, Options.DumpSettings));
  return ProbeCommand(Bytes(Parser, Options.Probe),
                      Parser.isSet(Options.Timeout)
                          ? std::optional<QByteArray>(Bytes(Parser, Options.Timeout))
                          : std::nullopt);
}

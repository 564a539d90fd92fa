#include "app/Headless.h"

#include "engine/MainForm.h"
#include "platform/CodePage.h"
#include "platform/GvfsConnection.h"
#include "platform/SecretStore.h"
#include "platform/ServeSound.h"
#include "platform/SignalWatch.h"
#include "probe/Ping.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <memory>

int THeadless::Run(const QString& SettingsFileName) {
  std::unique_ptr<TPing> Ping;
  try {
    Ping = std::make_unique<TPing>(nullptr);
  } catch (const TICMPException& Error) {
    std::fprintf(stderr, "huz: %s\n", Error.what());
    return 3;
  }
  // SIGINT and SIGTERM end the program at once: a wait under way is given up and nothing more of
  // the cycle runs. A signal that comes before the loop runs is remembered.
  TMain* Cycle = nullptr;
  bool Ended = false;
  TSignalWatch Signals({SIGINT, SIGTERM}, [&](int) {
    Ended = true;
    if (Cycle)
      Cycle->EndProgram();
    else
      QCoreApplication::exit(0);
  });
  TSecretStore Store;
  TGvfsConnection Drive;
  TServeSound Sound;
  THeadless View;
  TMain Main(View, Store, Drive, Sound, SettingsFileName, std::move(Ping));
  Cycle = &Main;
  Main.FormCreate();
  if (!Ended) Main.btnStartClick();
  return Ended ? 0 : QCoreApplication::exec();
}

QByteArray THeadless::Line(int Entry, const QByteArray& Text) {
  QByteArray Escaped;
  for (const char Character : FromCp1252(Text).toUtf8()) {
    switch (Character) {
      case '\\':
        Escaped += "\\\\";
        break;
      case '\t':
        Escaped += "\\t";
        break;
      case '\n':
        Escaped += "\\n";
        break;
      case '\r':
        Escaped += "\\r";
        break;
      default:
        Escaped += Character;
    }
  }
  return QByteArray::number(Entry) + '\t' + Escaped + '\n';
}

void THeadless::SetPanelText(int Panel, const QByteArray& Text, int Entry) {
  if (Panel != 2) return;
  const QByteArray Output = Line(Entry, Text);
  std::fwrite(Output.constData(), 1, size_t(Output.size()), stdout);
  std::fflush(stdout);
}

void THeadless::ProcessMessages() {
  QCoreApplication::processEvents();
}

void THeadless::ShowError(const QString& Text) {
  std::fprintf(stderr, "huz: %s\n", qPrintable(Text));
  std::fflush(stderr);
}

#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A private desktop session for this test process: HOME and XDG_RUNTIME_DIR in a temporary
// directory, DISPLAY unset (a locked keyring would otherwise prompt), and the session bus
// address pointing at <runtime>/bus, where nothing listens until StartBus(). The bus activates
// no services, so the Secret Service is there exactly while StartKeyring()'s unlocked
// gnome-keyring runs. A process must not outlive its session bus connection (GDBus ends it), so
// a test stops the keyring, never the bus, to take the service away.
class TKeyringSession {
 public:
  TKeyringSession();
  ~TKeyringSession();

  // Each returns an empty text on success, else why not.
  QString StartBus();
  QString StartKeyring();
  // Ends the keyring with SIGTERM, or with SIGKILL when Kill.
  void StopKeyring(bool Kill = false);
  // A stopped keyring never answers, as one waiting for the user to unlock it.
  void PauseKeyring(bool Paused);

 private:
  QTemporaryDir Root;
  QString Runtime;
  QProcess Bus;
  QProcess Keyring;
};

// The tray icon in a real notification area over XEmbed: trayer on a private X server
// (tests/support/with-desktop.sh --tray), driven with xdotool as a user's pointer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QProcess>

#include <string>
#include <vector>

#include "tests/support/QtPrint.h"
#include "tests/support/ReportingScript.h"
#include "tests/support/WaitFor.h"
#include "tests/ui/EmbeddedIcon.h"
#include "ui/Application.h"
#include "ui/SystemTrayShell.h"
#include "ui/TrayIcon.h"

namespace {

// The text of the tooltip on show, empty for none.
QString ShownToolTip() {
  for (QWidget* Widget : QApplication::topLevelWidgets())
    if (Widget->isVisible() && Widget->windowType() == Qt::ToolTip)
      if (auto* Label = qobject_cast<QLabel*>(Widget)) return Label->text();
  return {};
}

void Pointer(const QStringList& Arguments) {
  Run("xdotool", Arguments);
}

// An icon of the application whose main form is Form, in the notification area over XEmbed.
class TrayXEmbed : public testing::Test {
 protected:
  TrayXEmbed() { Application.MainForm = &Form; }

  TApplication Application;
  QWidget Form;
  TSystemTrayShell Shell;
  TTrayIcon Tray{nullptr, Application, Shell};
};

// The minimised window goes to the tray; the icon shows its tip, opens its menu on a right
// click, reports a click, and a double click brings the window back and takes the icon away.
TEST_F(TrayXEmbed, MinimisedToTheTrayAndBack) {
  Tray.MinimizeApp = true;
  QMenu Menu;
  Menu.addAction("Exit");
  Tray.SetPopupMenu(&Menu);
  std::vector<std::string> Seen;
  Tray.OnClick = [&](QObject*) { Seen.push_back("click"); };
  Tray.OnDblClick = [&](QObject* Sender) {
    Seen.push_back("dblclick");
    Tray.DefaultDblClick(Sender);
  };
  Tray.OnRightClick = [&](QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
    Seen.push_back(Menu.isVisible() ? "right with the menu open" : "right");
  };
  Tray.SetToolTip("Executing: Name 1\rStatus: Host answered");
  Form.show();
  ASSERT_TRUE(WaitFor([&] { return Tray.HasNotificationArea(); }));

  Form.showMinimized();
  Application.Minimized(&Form);
  EXPECT_FALSE(Form.isVisible());
  WId Icon = 0;
  ASSERT_TRUE(WaitFor([&] { return (Icon = EmbeddedIcon()) != 0; }));

  Pointer({"mousemove", "--window", QString::number(Icon), "8", "8"});
  EXPECT_TRUE(WaitFor([] { return !ShownToolTip().isEmpty(); }));
  EXPECT_EQ(ShownToolTip(), "Executing: Name 1\nStatus: Host answered");

  Pointer({"click", "1"});
  ASSERT_TRUE(WaitFor([&] { return !Seen.empty(); }));
  EXPECT_EQ(Seen, std::vector<std::string>{"click"});
  Seen.clear();

  // Qt opens the menu itself; the event comes once it has closed.
  Pointer({"click", "3"});
  ASSERT_TRUE(WaitFor([&] { return Menu.isVisible(); }));
  EXPECT_TRUE(Seen.empty());
  Pointer({"key", "Escape"});
  ASSERT_TRUE(WaitFor([&] { return !Seen.empty(); }));
  EXPECT_EQ(Seen, std::vector<std::string>{"right"});
  Seen.clear();

  // The right button's press between the two left clicks keeps them from making a double click.
  Pointer({"click", "--repeat", "2", "--delay", "80", "1"});
  ASSERT_TRUE(WaitFor([&] { return Seen.size() == 2; }));
  EXPECT_EQ(Seen, (std::vector<std::string>{"click", "dblclick"}));
  EXPECT_TRUE(Form.isVisible());
  EXPECT_FALSE(Form.isMinimized());
  EXPECT_FALSE(Tray.Active());
  EXPECT_TRUE(WaitFor([] { return EmbeddedIcon() == 0; }));
}

// tests/support/notification-server.py on the session bus, ready to answer.
class TNotificationServer : public TReportingScript {
 public:
  explicit TNotificationServer(const QStringList& Arguments)
      : TReportingScript(QStringList{HUZ_NOTIFICATION_SERVER} + Arguments) {
    EXPECT_FALSE(Next("ready").isEmpty());
  }
};

// The balloon Qt draws by the icon (its class is Qt's own), or null.
QWidget* Balloon() {
  for (QWidget* Widget : QApplication::topLevelWidgets())
    if (Widget->isVisible() && QByteArray(Widget->metaObject()->className()) == "QBalloonTip")
      return Widget;
  return nullptr;
}

// A message for the user goes to the desktop's notification server, as plain text or escaped for
// one that reads markup; with no server, to the icon's own balloon.
TEST_F(TrayXEmbed, MessagesGoToTheNotificationServerElseToTheIconsBalloon) {
  Tray.SetActive(true);
  ASSERT_TRUE(WaitFor([&] { return Tray.HasNotificationArea(); }));
  const QString Text = "Cannot save the settings to \"/srv/<b>&amp;</b>/huz.set\": Read-only";
  for (const bool Markup : {false, true}) {
    SCOPED_TRACE(Markup);
    TNotificationServer Server(Markup ? QStringList{"--markup"} : QStringList{});
    Shell.ShowMessage("HUZ", Text);
    const QJsonObject Shown = Server.Next("notify").value("notify").toObject();
    EXPECT_EQ(Shown.value("app").toString(), QCoreApplication::applicationName());
    EXPECT_EQ(Shown.value("summary").toString(), "HUZ");
    EXPECT_EQ(Shown.value("body").toString(), Markup ? Text.toHtmlEscaped() : Text);
  }
  EXPECT_EQ(Balloon(), nullptr);
  Shell.ShowMessage("HUZ", Text);
  EXPECT_TRUE(WaitFor([] { return Balloon() != nullptr; }));
}

}  // namespace

// The tray icon in a StatusNotifierItem host: tests/support/sni-watcher.py plays the panel's
// watcher on a private session bus, beside an X server without an XEmbed tray
// (tests/support/with-session.sh with-desktop.sh), where a test may start trayer of its own. Each
// test runs in a process of its own: Qt chooses its tray once per process.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QJsonArray>
#include <QJsonObject>
#include <QMenu>

#include <deque>
#include <memory>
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

const QString WatcherService = "org.kde.StatusNotifierWatcher";

// The watcher script.
class TWatcher : public TReportingScript {
 public:
  explicit TWatcher(const QStringList& Arguments = {})
      : TReportingScript(QStringList{HUZ_SNI_WATCHER} + Arguments) {}
};

QStringList Strings(const QJsonValue& Value) {
  QStringList Result;
  for (const QJsonValue& Element : Value.toArray()) Result << Element.toString();
  return Result;
}

// The window's menu as the tray shows it, and what its user did.
class TraySni : public testing::Test {
 protected:
  void SetUp() override {
    QAction* Start = Menu.addAction("Start Pinging");
    Menu.addSeparator();
    Sound = Menu.addAction("&Sound");
    Sound->setCheckable(true);
    Menu.addSeparator();
    QAction* Exit = Menu.addAction("Exit");
    QObject::connect(Start, &QAction::triggered, [this] { Seen.push_back("Start Pinging"); });
    QObject::connect(Exit, &QAction::triggered, [this] { Seen.push_back("Exit"); });
  }

  // The tray icon, made now and shown at once, with the cycle's two-line tip.
  void MakeTray() {
    Shell = std::make_unique<TSystemTrayShell>();
    Tray = std::make_unique<TTrayIcon>(nullptr, Application, *Shell);
    Tray->SetPopupMenu(&Menu);
    Tray->OnClick = [this](QObject*) {
      Seen.push_back("click");
      Token = qgetenv("XDG_ACTIVATION_TOKEN");
    };
    Tray->OnDblClick = [this](QObject*) { Seen.push_back("dblclick"); };
    Tray->OnRightClick = [this](QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
      Seen.push_back("right");
    };
    Tray->SetToolTip("Executing: Name 1\rStatus: Host answered");
    Tray->SetActive(true);
  }

  // The item the watcher saw register shows the tip and the menu.
  void ExpectRegistered(TWatcher& Watcher) {
    const QJsonObject Item = Watcher.Next("item");
    ASSERT_FALSE(Item.isEmpty());
    EXPECT_TRUE(Tray->HasNotificationArea());
    EXPECT_EQ(Strings(Item["tooltip"]),
              (QStringList{"Executing: Name 1\nStatus: Host answered", ""}));
    EXPECT_EQ(Strings(Item["menu"]),
              (QStringList{"Start Pinging", "-", "_Sound [ ]", "-", "Exit"}));
  }

  TApplication Application;
  QMenu Menu;
  std::unique_ptr<TSystemTrayShell> Shell;
  std::unique_ptr<TTrayIcon> Tray;
  QAction* Sound = nullptr;
  std::vector<std::string> Seen;
  QByteArray Token;
};

TEST_F(TraySni, HostAtStart) {
  TWatcher Watcher;
  ASSERT_FALSE(Watcher.Next("ready").isEmpty());
  MakeTray();
  ExpectRegistered(Watcher);

  Tray->SetToolTip("Status: Host down");
  Watcher.Send("tooltip");
  EXPECT_EQ(Strings(Watcher.Next("item")["tooltip"]), (QStringList{"Status: Host down", ""}));

  // A host gives no double click: its Activate is a click, a second one soon after a double click
  // (a right click between breaks the pair, as it does a mouse's); a host that draws no menu asks
  // for it with ContextMenu, and the right click comes once the menu closed.
  Watcher.Send("activate");
  Watcher.Send("context");
  EXPECT_TRUE(WaitFor([&] { return Menu.isVisible(); }));
  Menu.close();
  Watcher.Send("activate");
  Watcher.Send("activate");
  Watcher.Send("click Exit");
  EXPECT_TRUE(WaitFor([&] { return Seen.size() == 5; }));
  EXPECT_EQ(Seen, (std::vector<std::string>{"click", "right", "click", "dblclick", "Exit"}));

  // The menu as the window changes it; a token the host gives is there for the window's
  // activation that the click brings.
  Sound->setChecked(true);
  EXPECT_EQ(Strings(Watcher.Next("layout")["layout"]),
            (QStringList{"Start Pinging", "-", "_Sound [x]", "-", "Exit"}));
  Seen.clear();
  Watcher.Send("token 1234_TIME5678");
  Watcher.Send("activate");
  EXPECT_TRUE(WaitFor([&] { return Seen.size() == 1; }));
  EXPECT_EQ(Token, "1234_TIME5678");

  // Removed, the item leaves; added again, it registers again.
  Tray->SetActive(false);
  EXPECT_FALSE(Watcher.Next("gone").isEmpty());
  Tray->SetActive(true);
  EXPECT_FALSE(Watcher.Next("item").isEmpty());
}

// At login the panel may come after the program: the icon goes to it once it is there.
TEST_F(TraySni, WatcherLater) {
  MakeTray();
  // The shell's first look at the bus is answered before the watcher exists: requests on one
  // connection are handled in order, so the answer to this one comes after it.
  ASSERT_FALSE(QDBusConnection::sessionBus().interface()->isServiceRegistered(WatcherService));
  QCoreApplication::processEvents();
  EXPECT_FALSE(Tray->HasNotificationArea());
  // With its host on board already: the watcher's name coming is the only news.
  TWatcher Watcher({"--quiet"});
  ExpectRegistered(Watcher);
}

// The panel's watcher is there before its host: the icon goes to the host once it registers.
TEST_F(TraySni, HostLater) {
  TWatcher Watcher({"--no-host"});
  ASSERT_FALSE(Watcher.Next("ready").isEmpty());
  MakeTray();
  ASSERT_EQ(Watcher.Next("asked")["asked"].toString(), "IsStatusNotifierHostRegistered");
  // Every look the shell takes before the host registers is answered "no host": what it sends
  // after this answer goes out before the registration below, on the same connection.
  QDBusConnection Bus = QDBusConnection::sessionBus();
  Bus.interface()->isServiceRegistered(WatcherService);
  QCoreApplication::processEvents();
  EXPECT_FALSE(Tray->HasNotificationArea());
  QDBusMessage Register = QDBusMessage::createMethodCall(
      WatcherService, "/StatusNotifierWatcher", WatcherService, "RegisterStatusNotifierHost");
  Register << "org.kde.StatusNotifierHost-1";
  ASSERT_EQ(Bus.call(Register).type(), QDBusMessage::ReplyMessage);
  ExpectRegistered(Watcher);
}

// A notification area that goes away after the icon showed there (a panel that crashed or was
// removed) is gone for the shell at once, and back when a panel of the same kind comes again.
TEST_F(TraySni, WatcherGone) {
  auto Watcher = std::make_unique<TWatcher>();
  MakeTray();
  ExpectRegistered(*Watcher);
  Watcher.reset();
  EXPECT_TRUE(WaitFor([&] { return !Tray->HasNotificationArea(); }));
  Watcher = std::make_unique<TWatcher>();
  EXPECT_TRUE(WaitFor([&] { return Tray->HasNotificationArea(); }));
}

// The icon follows the area through every change of kind: an XEmbed tray first (Qt's icon), then
// a StatusNotifierItem host beside it (which Qt's icon, made before, could never reach), the host
// gone while the tray stays, and a host again.
TEST_F(TraySni, KindChanges) {
  QProcess Trayer;
  Trayer.start("trayer", {"--edge", "top", "--align", "right", "--widthtype", "request"});
  MakeTray();
  EXPECT_TRUE(WaitFor([] { return EmbeddedIcon() != 0; }, 10000));
  auto Watcher = std::make_unique<TWatcher>();
  ExpectRegistered(*Watcher);
  EXPECT_TRUE(WaitFor([] { return EmbeddedIcon() == 0; }));
  Watcher.reset();
  EXPECT_TRUE(WaitFor([] { return EmbeddedIcon() != 0; }));
  EXPECT_TRUE(Tray->HasNotificationArea());
  Watcher = std::make_unique<TWatcher>();
  ExpectRegistered(*Watcher);
  EXPECT_TRUE(WaitFor([] { return EmbeddedIcon() == 0; }));
  Trayer.kill();
  Trayer.waitForFinished();
}

// Each change of the areas is reported once, as it happens.
TEST_F(TraySni, ReportsEachChange) {
  std::vector<bool> Reported;
  MakeTray();
  QObject::connect(Tray.get(), &TTrayIcon::NotificationAreaChanged,
                   [&](bool Present) { Reported.push_back(Present); });
  auto Watcher = std::make_unique<TWatcher>();
  EXPECT_TRUE(WaitFor([&] { return Reported.size() == 1; }));
  Watcher.reset();
  EXPECT_TRUE(WaitFor([&] { return Reported.size() == 2; }));
  EXPECT_EQ(Reported, (std::vector<bool>{true, false}));
}

// The same over XEmbed, with a trayer of the test's own on the X server: its selection's owner
// is what counts.
TEST_F(TraySni, XEmbedTrayGone) {
  const auto StartTrayer = [](QProcess& Trayer) {
    Trayer.start("trayer", {"--edge", "top", "--align", "right", "--widthtype", "request"});
  };
  QProcess Trayer;
  StartTrayer(Trayer);
  MakeTray();
  EXPECT_TRUE(WaitFor([&] { return Tray->HasNotificationArea(); }, 10000));
  Trayer.kill();
  Trayer.waitForFinished();
  EXPECT_TRUE(WaitFor([&] { return !Tray->HasNotificationArea(); }));
  StartTrayer(Trayer);
  EXPECT_TRUE(WaitFor([&] { return Tray->HasNotificationArea(); }, 10000));
  Trayer.kill();
  Trayer.waitForFinished();
}

// The items xfce4-panel's watcher holds.
QStringList PanelItems() {
  QDBusMessage Get = QDBusMessage::createMethodCall(WatcherService, "/StatusNotifierWatcher",
                                                    "org.freedesktop.DBus.Properties", "Get");
  Get << WatcherService << "RegisteredStatusNotifierItems";
  const QDBusMessage Reply = QDBusConnection::sessionBus().call(Get);
  if (Reply.arguments().isEmpty()) return {};
  return Reply.arguments().first().value<QDBusVariant>().variant().toStringList();
}

bool OurItemInThePanel() {
  const QString Ours =
      QString("org.kde.StatusNotifierItem-%1-").arg(QCoreApplication::applicationPid());
  for (const QString& Item : PanelItems())
    if (Item.startsWith(Ours)) return true;
  return false;
}

// A real panel, xfce4-panel with its systray plugin (both kinds of area), started after the
// icon, killed as in a crash, and started again.
TEST_F(TraySni, XfcePanel) {
  const auto StartPanel = [](QProcess& Panel) {
    Panel.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    Panel.setStandardOutputFile(QProcess::nullDevice());
    Panel.start("xfce4-panel", {"--disable-wm-check"});
  };
  MakeTray();
  QProcess Panel;
  StartPanel(Panel);
  EXPECT_TRUE(WaitFor(OurItemInThePanel, 20000));
  EXPECT_TRUE(Tray->HasNotificationArea());
  Panel.kill();
  Panel.waitForFinished();
  EXPECT_TRUE(WaitFor([&] { return !Tray->HasNotificationArea(); }));
  StartPanel(Panel);
  EXPECT_TRUE(WaitFor(OurItemInThePanel, 20000));
  EXPECT_TRUE(Tray->HasNotificationArea());
  Panel.terminate();
  Panel.waitForFinished();
}

}  // namespace

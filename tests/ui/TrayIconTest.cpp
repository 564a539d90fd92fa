// TTrayIcon against a shell that records every request, offscreen; and the application's icon.
#include <gtest/gtest.h>

#include <QCursor>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QWidget>

#include <memory>
#include <set>
#include <vector>

#include "tests/support/QtPrint.h"
#include "tests/support/WaitFor.h"
#include "ui/Application.h"
#include "ui/TrayIcon.h"

namespace {

// Exercises the tray icon component through a fake shell that stores every request, so each test
// can compare message numbers, flags, tips and icons with what it expects. Fixtures build the
// component on a test-owned application and shell; tests change properties or play mouse messages
// back through the window recorded with the last add. Work the component defers, such as the tip
// reset and the animation ticks, needs the event loop, so tests run it explicitly or wait on a
// condition. Counts taken before such a wait separate old requests from new ones.
class TRecordingShell : public TTrayShell {
 public:
  struct TRequest {
    quint32 Message;
    TNotifyIconData Data;
  };

  void NotifyIcon(quint32 Message, const TNotifyIconData& Data) override {
    Requests.push_back({Message, Data});
  }
  void SetContextMenu(QMenu* Value) override { Menu = Value; }
  bool HasNotificationArea() const override { return Present; }
  void ShowMessage(const QString&, const QString&) override {}

  // Reports a mouse action on the icon as the shell does: the callback message of the last add.
  void Mouse(quint32 MouseMessage) {
    // Searches backwards and passes over deletes and modifies, so a message can still be delivered
    // after the icon was removed. The double click on an inactive component relies on this.
    for (auto Request = Requests.rbegin(); Request != Requests.rend(); ++Request) {
      if (Request->Message != NIM_ADD) continue;
      // The handler runs inside this call and may append to Requests, as the restoring double
      // click does with its delete. That can invalidate the iterator, so the loop is left straight
      // afterwards.
      Request->Data.hWnd->NotifyWndProc(Request->Data.uCallbackMessage, Request->Data.uID,
                                        MouseMessage);
      return;
    }
    ADD_FAILURE() << "no icon was added";
  }

  std::vector<quint32> Messages() const {
    std::vector<quint32> Result;
    for (const TRequest& Request : Requests) Result.push_back(Request.Message);
    return Result;
  }

  std::vector<TRequest> Requests;
  QMenu* Menu = nullptr;
  bool Present = true;
};

// Reads up to the first zero byte and does no decoding, so expected values are compared as code
// page bytes rather than as text.
QByteArray Tip(const TNotifyIconData& Data) {
  return QByteArray(Data.szTip.data());
}

// Each call makes an icon with a cacheKey of its own, which copies share. The tests identify icons
// by that key, so two calls with the same colour would still count as different icons.
QIcon Solid(Qt::GlobalColor Colour) {
  QPixmap Pixmap(16, 16);
  Pixmap.fill(Colour);
  return QIcon(Pixmap);
}

class TrayIcon : public testing::Test {
 protected:
  // Application and Shell are declared before Tray because it is built on them and destroyed
  // first: an active component sends its delete while going, and Shell must still exist to record
  // it.
  TApplication Application;
  TRecordingShell Shell;
  std::unique_ptr<TTrayIcon> Tray = std::make_unique<TTrayIcon>(nullptr, Application, Shell);
};

TEST(ApplicationIcon, Is32By32InTheVgaColoursAndOpaque) {
  const QImage Image =
      TApplication().Icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
  ASSERT_EQ(Image.size(), QSize(32, 32));
  // All sixteen entries have alpha 0xff, so finding a pixel in this set proves both its colour and
  // that it is opaque.
  const std::set<QRgb> Vga = {0xff000000, 0xff800000, 0xff008000, 0xff808000,
                              0xff000080, 0xff800080, 0xff008080, 0xffc0c0c0,
                              0xff808080, 0xffff0000, 0xff00ff00, 0xffffff00,
                              0xff0000ff, 0xffff00ff, 0xff00ffff, 0xffffffff};
  for (int Y = 0; Y < 32; ++Y)
    for (int X = 0; X < 32; ++X)
      ASSERT_TRUE(Vga.count(Image.pixel(X, Y)))
          << X << "," << Y << " " << std::hex << Image.pixel(X, Y);
  EXPECT_FALSE(TApplication().Icon.isNull());
}

TEST_F(TrayIcon, StartsInactiveAndSendsNothing) {
  EXPECT_FALSE(Tray->Active());
  EXPECT_FALSE(Tray->Animate());
  EXPECT_EQ(Tray->AnimateInterval(), 100);
  EXPECT_TRUE(Tray->Icon().isNull());
  EXPECT_TRUE(Tray->ToolTip().isEmpty());
  EXPECT_FALSE(Tray->MinimizeApp);
  EXPECT_TRUE(Shell.Requests.empty());
}

struct TToolTipCase {
  const char* Name;
  QString Written;
  // What the property reads back after the write: cut to 62 characters but still Unicode, so
  // characters the code page lacks survive here and are replaced only in Sent.
  QString Stored;
  QByteArray Sent;  // szTip as Windows-1252 bytes
};

class ToolTip : public TrayIcon, public testing::WithParamInterface<TToolTipCase> {};

TEST_P(ToolTip, IsCutAt62AndSentWithTheIcon) {
  Tray->SetActive(true);
  // Drops the add, leaving only the request of the write below. The add had an empty tip and so
  // has a reset pending, but the event loop does not run in this test and it cannot join the list.
  Shell.Requests.clear();
  // A write sends a modify even when the text does not change: the Empty case writes an empty tip
  // over an empty one and still expects one request.
  Tray->SetToolTip(GetParam().Written);
  EXPECT_EQ(Tray->ToolTip(), GetParam().Stored);
  ASSERT_EQ(Shell.Messages(), std::vector<quint32>{NIM_MODIFY});
  const TNotifyIconData& Data = Shell.Requests[0].Data;
  EXPECT_EQ(Data.cbSize, 88u);
  EXPECT_EQ(Data.uID, 0u);
  EXPECT_EQ(Data.uFlags, NIF_ICON | NIF_TIP);
  EXPECT_EQ(Data.hIcon.cacheKey(), Tray->Icon().cacheKey());
  EXPECT_EQ(Tip(Data), GetParam().Sent);
}

// The limit counts characters, not UTF-16 units. WideCharacterLast writes 61 letters, a surrogate
// pair and an x: 63 characters in 64 units. The first 62 characters are stored, which takes 63
// units, and 62 bytes are sent because the pair becomes a single question mark. In
// OutsideTheCodePage the euro sign has a byte, 0x80, while the Chinese character becomes a
// question mark.
INSTANTIATE_TEST_SUITE_P(
    Texts, ToolTip,
    testing::Values(
        TToolTipCase{"Chars61", QString(61, 'a'), QString(61, 'a'), QByteArray(61, 'a')},
        TToolTipCase{"Chars62", QString(62, 'b'), QString(62, 'b'), QByteArray(62, 'b')},
        TToolTipCase{"Chars63", QString(63, 'c'), QString(62, 'c'), QByteArray(62, 'c')},
        TToolTipCase{"Chars100", QString(100, 'd'), QString(62, 'd'), QByteArray(62, 'd')},
        // The cycle's two lines; the shell turns the CR into its line break.
        TToolTipCase{"TwoLines", "Executing: Name 1\rStatus: Host answered",
                     "Executing: Name 1\rStatus: Host answered",
                     "Executing: Name 1\rStatus: Host answered"},
        TToolTipCase{"OutsideTheCodePage", QString::fromUtf8("Caf\u00e9 \u20ac 5 \u4e2d"),
                     QString::fromUtf8("Caf\u00e9 \u20ac 5 \u4e2d"), "Caf\xe9 \x80 5 ?"},
        // A character outside the Basic Multilingual Plane is one character, never half of one.
        TToolTipCase{"WideCharacterLast", QString(61, 'e') + QString::fromUtf8("\U0001F600x"),
                     QString(61, 'e') + QString::fromUtf8("\U0001F600"), QByteArray(61, 'e') + "?"},
        TToolTipCase{"Empty", "", "", ""}),
    [](const testing::TestParamInfo<TToolTipCase>& Info) { return std::string(Info.param.Name); });

TEST_F(TrayIcon, TwoActiveWritesAddOnceAndTwoInactiveWritesDeleteOnce) {
  Tray->SetToolTip("Tip");
  Tray->SetActive(true);
  Tray->SetActive(true);
  ASSERT_EQ(Shell.Messages(), std::vector<quint32>{NIM_ADD});
  // A copy: the requests that follow move the recorded ones.
  const TNotifyIconData Add = Shell.Requests[0].Data;
  EXPECT_EQ(Add.cbSize, 88u);
  EXPECT_EQ(Add.uFlags, NIF_MESSAGE | NIF_ICON | NIF_TIP);
  EXPECT_NE(Add.uCallbackMessage, 0u);
  EXPECT_NE(Add.hWnd, nullptr);
  EXPECT_EQ(Tip(Add), "Tip");
  // Without an icon of its own, the add shows the application's, which it keeps.
  EXPECT_EQ(Add.hIcon.cacheKey(), Application.Icon.cacheKey());
  Tray->SetActive(false);
  Tray->SetActive(false);
  EXPECT_EQ(Shell.Messages(), (std::vector<quint32>{NIM_ADD, NIM_DELETE}));
  EXPECT_EQ(Shell.Requests[1].Data.hWnd, Add.hWnd);
  // Removing the icon from the shell does not clear the property: the application's icon taken
  // over at the add stays.
  EXPECT_EQ(Tray->Icon().cacheKey(), Application.Icon.cacheKey());
  EXPECT_TRUE(Tray->Active() == false);
}

struct TResetCase {
  const char* Name;
  QString ToolTip;
  bool DeactivateAtOnce;
  std::vector<quint32> Sent;
};

class ResetToolTip : public TrayIcon, public testing::WithParamInterface<TResetCase> {};

// An add with an empty tip is followed, from the event loop, by a modify with icon and tip.
TEST_P(ResetToolTip, FollowsAnAddWithAnEmptyTip) {
  Tray->SetToolTip(GetParam().ToolTip);
  Tray->SetActive(true);
  // Checked before events are processed, since the modify must be queued and not sent within
  // SetActive.
  EXPECT_EQ(Shell.Messages(), std::vector<quint32>{NIM_ADD});
  if (GetParam().DeactivateAtOnce) Tray->SetActive(false);
  QCoreApplication::processEvents();
  EXPECT_EQ(Shell.Messages(), GetParam().Sent);
  // Only the EmptyTip case gets here with a modify in second place; in RemovedBeforeTheReset the
  // second request is the delete.
  if (Shell.Requests.size() == 2 && Shell.Requests[1].Message == NIM_MODIFY) {
    EXPECT_EQ(Shell.Requests[1].Data.uFlags, NIF_ICON | NIF_TIP);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResetToolTip,
    testing::Values(TResetCase{"EmptyTip", "", false, {NIM_ADD, NIM_MODIFY}},
                    TResetCase{"WithTip", "Tip", false, {NIM_ADD}},
                    TResetCase{"RemovedBeforeTheReset", "", true, {NIM_ADD, NIM_DELETE}}),
    [](const testing::TestParamInfo<TResetCase>& Info) { return std::string(Info.param.Name); });

TEST_F(TrayIcon, ResetAfterTheComponentWentIsDropped) {
  // The tip is empty, so this add queues a reset. The component is then destroyed before the event
  // loop reaches it, and the queued call must neither send nor touch the dead object.
  Tray->SetActive(true);
  Tray.reset();
  QCoreApplication::processEvents();
  EXPECT_EQ(Shell.Messages(), (std::vector<quint32>{NIM_ADD, NIM_DELETE}));
}

TEST_F(TrayIcon, WritesWhileInactiveSendNothingAndTheNextAddCarriesThem) {
  const QIcon Red = Solid(Qt::red);
  Tray->SetIcon(Red);
  Tray->SetToolTip("Later");
  EXPECT_TRUE(Shell.Requests.empty());
  Tray->SetActive(true);
  ASSERT_EQ(Shell.Messages(), std::vector<quint32>{NIM_ADD});
  EXPECT_EQ(Shell.Requests[0].Data.hIcon.cacheKey(), Red.cacheKey());
  EXPECT_EQ(Tip(Shell.Requests[0].Data), "Later");
  // Its own icon written back is no change.
  Tray->SetIcon(Tray->Icon());
  EXPECT_EQ(Shell.Requests.size(), 1u);
  Tray->SetIcon(Solid(Qt::blue));
  ASSERT_EQ(Shell.Messages(), (std::vector<quint32>{NIM_ADD, NIM_MODIFY}));
  // An icon change on its own leaves the tip flag out, unlike a tip change, which sends both.
  EXPECT_EQ(Shell.Requests[1].Data.uFlags, NIF_ICON);
}

class Animation : public TrayIcon {
 protected:
  // The images the modifies since Mark showed, as indexes into Frames (-1: another icon).
  std::vector<int> Shown(size_t Mark) const {
    std::vector<int> Result;
    // Every request from Mark on is taken, whatever its message, so callers set Mark after the add
    // and call this before anything else is sent.
    for (size_t I = Mark; I < Shell.Requests.size(); ++I) {
      int Index = -1;
      for (int F = 0; F < Frames.size(); ++F)
        if (Frames[F].cacheKey() == Shell.Requests[I].Data.hIcon.cacheKey()) Index = F;
      Result.push_back(Index);
    }
    return Result;
  }

  // Own on show, then Frames every millisecond.
  void AnimateOwnIcon() {
    // The order matters: a start is refused while the icon is inactive or has no images, so
    // SetAnimate comes last. The tip is not empty, which keeps the queued reset modify from
    // appearing among the frames.
    Tray->SetIcon(Own);
    Tray->SetToolTip("Tip");
    Tray->SetActive(true);
    Tray->SetImages(Frames);
    Tray->SetAnimateInterval(1);
    Tray->SetAnimate(true);
  }

  const QList<QIcon> Frames = {Solid(Qt::red), Solid(Qt::green), Solid(Qt::blue)};
  const QIcon Own = Solid(Qt::yellow);
};

TEST_F(Animation, RunsThroughFrames120AndPutsTheIconBack) {
  AnimateOwnIcon();
  ASSERT_TRUE(Tray->Animate());
  const size_t Mark = Shell.Requests.size();
  // Seven ticks cover two full rounds and the start of a third. The first tick shows image 1, not
  // 0, so the expected order is 1, 2, 0, 1, 2, 0, 1.
  ASSERT_TRUE(WaitFor([&] { return Shell.Requests.size() >= Mark + 7; }));
  const std::vector<int> Order = Shown(Mark);
  for (size_t I = 0; I < Order.size(); ++I) ASSERT_EQ(Order[I], int((I + 1) % 3)) << I;
  Tray->SetAnimate(false);
  EXPECT_FALSE(Tray->Animate());
  EXPECT_EQ(Shell.Requests.back().Message, NIM_MODIFY);
  EXPECT_EQ(Shell.Requests.back().Data.hIcon.cacheKey(), Own.cacheKey());
  EXPECT_EQ(Tray->Icon().cacheKey(), Own.cacheKey());
  const size_t Stopped = Shell.Requests.size();
  // A timer still running would be given the chance to send here.
  QCoreApplication::processEvents();
  EXPECT_EQ(Shell.Requests.size(), Stopped);
}

// A start while running starts again: from image 1 at the next tick, and with the image on show
// as the icon to put back.
TEST_F(Animation, AStartWhileRunningStartsAgainFromTheImageOnShow) {
  AnimateOwnIcon();
  const size_t Mark = Shell.Requests.size();
  ASSERT_TRUE(WaitFor([&] { return Shell.Requests.size() > Mark; }));
  // Several ticks may have passed during the wait, so the last image counts. The restart saves it
  // as the icon to put back, which is why the end of the test expects this frame and not Own.
  const int OnShow = Shown(Mark).back();
  ASSERT_GE(OnShow, 0);
  Tray->SetAnimate(true);
  EXPECT_TRUE(Tray->Animate());
  const size_t Again = Shell.Requests.size();
  ASSERT_TRUE(WaitFor([&] { return Shell.Requests.size() >= Again + 3; }));
  const std::vector<int> Order = Shown(Again);
  // More than three ticks may have arrived, so only the first three are compared.
  EXPECT_EQ(std::vector<int>(Order.begin(), Order.begin() + 3), (std::vector<int>{1, 2, 0}));
  Tray->SetAnimate(false);
  EXPECT_EQ(Tray->Icon().cacheKey(), Frames[OnShow].cacheKey());
  EXPECT_EQ(Shell.Requests.back().Data.hIcon.cacheKey(), Frames[OnShow].cacheKey());
}

TEST_F(Animation, OneImageShowsImage0AtEveryTick) {
  Tray->SetToolTip("Tip");
  Tray->SetActive(true);
  Tray->SetImages({Frames[0]});
  Tray->SetAnimateInterval(1);
  Tray->SetAnimate(true);
  const size_t Mark = Shell.Requests.size();
  ASSERT_TRUE(WaitFor([&] { return Shell.Requests.size() >= Mark + 3; }));
  // With one image the next index wraps to 0 each time. The modify is still sent although the icon
  // is the same, unlike a SetIcon with the current icon.
  for (int Frame : Shown(Mark)) EXPECT_EQ(Frame, 0);
}

TEST_F(Animation, IsRefusedWhileInactiveOrWithoutImages) {
  Tray->SetImages(Frames);
  Tray->SetAnimate(true);
  EXPECT_FALSE(Tray->Animate());
  Tray->SetActive(true);
  Tray->SetImages({});
  Tray->SetAnimate(true);
  EXPECT_FALSE(Tray->Animate());
  // A stop without a start keeps the icon.
  Tray->SetAnimate(false);
  EXPECT_FALSE(Tray->Icon().isNull());
  EXPECT_EQ(Shell.Messages(), std::vector<quint32>{NIM_ADD});
}

TEST_F(Animation, IntervalOfZeroOrLessIsIgnored) {
  for (int Interval : {0, -5}) {
    Tray->SetAnimateInterval(Interval);
    EXPECT_EQ(Tray->AnimateInterval(), 100);
  }
  Tray->SetAnimateInterval(250);
  EXPECT_EQ(Tray->AnimateInterval(), 250);
}

TEST_F(Animation, StopsAndPutsTheIconBackWhenTheImagesGo) {
  Tray->SetIcon(Own);
  Tray->SetActive(true);
  Tray->SetImages(Frames);
  Tray->SetAnimateInterval(1);
  Tray->SetAnimate(true);
  const size_t Mark = Shell.Requests.size();
  // The tip is empty here, so the first request after Mark may be the queued reset rather than a
  // frame. The checks below look only at the final state.
  ASSERT_TRUE(WaitFor([&] { return Shell.Requests.size() > Mark; }));
  Tray->SetImages({});
  EXPECT_FALSE(Tray->Animate());
  EXPECT_EQ(Tray->Icon().cacheKey(), Own.cacheKey());
  EXPECT_EQ(Shell.Requests.back().Data.hIcon.cacheKey(), Own.cacheKey());
}

TEST_F(Animation, GoesOnWhileInactiveWithoutSending) {
  Tray->SetActive(true);
  Tray->SetImages(Frames);
  Tray->SetAnimateInterval(1);
  Tray->SetAnimate(true);
  Tray->SetActive(false);
  const size_t Mark = Shell.Requests.size();
  const qint64 Before = Tray->Icon().cacheKey();
  // No requests arrive while inactive, so the wait watches the Icon property, which the ticks keep
  // changing.
  ASSERT_TRUE(WaitFor([&] { return Tray->Icon().cacheKey() != Before; }));
  EXPECT_TRUE(Tray->Animate());
  EXPECT_EQ(Shell.Requests.size(), Mark);
}

// What the events saw, in order.
class Mouse : public TrayIcon {
 protected:
  // Handlers record a question mark when an argument is wrong, so a bad sender, button or modifier
  // shows up as a mismatch in Seen.
  void SetUp() override {
    Tray->OnClick = [this](QObject* Sender) {
      Seen.push_back(Sender == Tray.get() ? "click" : "?");
    };
    Tray->OnDblClick = [this](QObject* Sender) {
      Seen.push_back(Sender == Tray.get() ? "dblclick" : "?");
    };
    Tray->OnRightClick = [this](QObject* Sender, Qt::MouseButton Button,
                                Qt::KeyboardModifiers Shift, int X, int Y) {
      Seen.push_back(Sender == Tray.get() && Button == Qt::RightButton && Shift == Qt::NoModifier
                         ? "right"
                         : "?");
      At = QPoint(X, Y);
    };
    Tray->SetActive(true);
  }

  std::vector<std::string> Seen;
  QPoint At;
};

TEST_F(Mouse, ReleaseDoubleClickAndRightClickFireTheirEventsInOrder) {
  QCursor::setPos(40, 30);
  // Four messages give three events: the mouse move fires none. No menu is set, so the right click
  // fires at once.
  for (quint32 Message : {WM_MOUSEMOVE, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_RBUTTONUP})
    Shell.Mouse(Message);
  EXPECT_EQ(Seen, (std::vector<std::string>{"click", "dblclick", "right"}));
  EXPECT_EQ(At, QCursor::pos());
  EXPECT_TRUE(Tray->Active());
}

TEST_F(Mouse, AnotherMessageNumberIsNotTheIcons) {
  TNotifyWindow* Window = Shell.Requests[0].Data.hWnd;
  Window->NotifyWndProc(Shell.Requests[0].Data.uCallbackMessage + 1, 0, WM_LBUTTONUP);
  EXPECT_TRUE(Seen.empty());
}

TEST_F(Mouse, RightClickFiresAfterTheMenuTheShellOpenedHasClosed) {
  QMenu Menu;
  Menu.addAction("Exit");
  Tray->SetPopupMenu(&Menu);
  EXPECT_EQ(Shell.Menu, &Menu);
  // Takes the shell's part in opening the menu. popup returns immediately, so the right click can
  // be delivered while the menu is open and its event must wait for the hide.
  Menu.popup(QPoint(40, 30));
  ASSERT_TRUE(Menu.isVisible());
  Shell.Mouse(WM_RBUTTONUP);
  EXPECT_TRUE(Seen.empty());
  Menu.hide();
  EXPECT_EQ(Seen, std::vector<std::string>{"right"});
  // Only once.
  Menu.popup(QPoint(40, 30));
  Menu.hide();
  EXPECT_EQ(Seen.size(), 1u);
}

TEST_F(Mouse, RightClickWithTheMenuGoneOrTheComponentGone) {
  auto Menu = std::make_unique<QMenu>();
  Tray->SetPopupMenu(Menu.get());
  Menu.reset();
  EXPECT_EQ(Tray->PopupMenu(), nullptr);
  // The destroyed menu reads back as null, so there is no closing to wait for and the event fires
  // at once.
  Shell.Mouse(WM_RBUTTONUP);
  EXPECT_EQ(Seen, std::vector<std::string>{"right"});
  // The component goes while the menu is open: its closing reaches nobody.
  QMenu Open;
  Tray->SetPopupMenu(&Open);
  Open.popup(QPoint(10, 10));
  Shell.Mouse(WM_RBUTTONUP);
  Tray.reset();
  Open.hide();
  EXPECT_EQ(Seen.size(), 1u);
}

class Minimize : public TrayIcon {
 protected:
  void SetUp() override {
    Application.MainForm = &Form;
    Form.show();
    // The component takes over OnMinimize when constructed and keeps the handler it found. The
    // fixture's instance therefore goes first, then the test's handler is set, then a new instance
    // wraps it. Assigning the handler last would replace the component's own, and minimising would
    // no longer hide the form.
    Tray.reset();
    Application.OnMinimize = [this](QObject* Sender) { Previous.push_back(Sender); };
    Tray = std::make_unique<TTrayIcon>(nullptr, Application, Shell);
    Tray->MinimizeApp = true;
  }

  QWidget Form;
  QObject Sender;
  std::vector<QObject*> Previous;
};

TEST_F(Minimize, HidesToTheTrayAndADoubleClickRestores) {
  int Clicks = 0;
  Tray->OnClick = [&](QObject*) { ++Clicks; };
  Form.showMinimized();
  // Minimising runs the previous handler with the same sender, hides the form and adds the icon.
  // The double click further down reverses this: the form is shown normally and the icon deleted,
  // two requests in total.
  Application.Minimized(&Sender);
  EXPECT_EQ(Previous, std::vector<QObject*>{&Sender});
  EXPECT_FALSE(Form.isVisible());
  EXPECT_TRUE(Tray->Active());
  EXPECT_EQ(Shell.Messages(), std::vector<quint32>{NIM_ADD});
  Shell.Mouse(WM_LBUTTONUP);
  Shell.Mouse(WM_LBUTTONDBLCLK);
  EXPECT_EQ(Clicks, 1);
  EXPECT_TRUE(Form.isVisible());
  EXPECT_FALSE(Form.isMinimized());
  EXPECT_FALSE(Tray->Active());
  EXPECT_EQ(Shell.Messages().back(), NIM_DELETE);
  // Inactive, a double click does nothing.
  Shell.Mouse(WM_LBUTTONDBLCLK);
  EXPECT_TRUE(Form.isVisible());
  EXPECT_EQ(Shell.Requests.size(), 2u);
}

// Without a notification area a hidden form could not be reached again: it stays minimised,
// with or without a main form, and the icon is added for an area that may come.
TEST_F(Minimize, WithoutANotificationAreaTheFormStaysMinimised) {
  Shell.Present = false;
  Form.showMinimized();
  Application.Minimized(&Sender);
  EXPECT_EQ(Previous, std::vector<QObject*>{&Sender});
  EXPECT_TRUE(Form.isVisible());
  EXPECT_TRUE(Form.isMinimized());
  EXPECT_TRUE(Tray->Active());
  EXPECT_EQ(Shell.Messages(), std::vector<quint32>{NIM_ADD});
  // Returns to the inactive state so that HideToTray has to add the icon again, this time without
  // a main form.
  Tray->SetActive(false);
  Application.MainForm = nullptr;
  Tray->HideToTray();
  EXPECT_TRUE(Application.ShowMainForm);
  EXPECT_TRUE(Tray->Active());
}

TEST_F(Minimize, WhileActiveOnlyThePreviousHandlerRuns) {
  Tray->SetActive(true);
  // The icon is already active, so minimising neither hides the form nor sends a second add, even
  // with MinimizeApp set.
  Application.Minimized(&Sender);
  EXPECT_EQ(Previous.size(), 1u);
  EXPECT_TRUE(Form.isVisible());
  EXPECT_EQ(Shell.Messages(), std::vector<quint32>{NIM_ADD});
}

TEST_F(Minimize, WithoutMinimizeAppTheFormStays) {
  Tray->MinimizeApp = false;
  Application.Minimized(&Sender);
  EXPECT_EQ(Previous.size(), 1u);
  EXPECT_TRUE(Form.isVisible());
  EXPECT_TRUE(Shell.Requests.empty());
}

TEST_F(Minimize, WithoutAMainFormTheApplicationStartsHidden) {
  Application.MainForm = nullptr;
  Tray->HideToTray();
  // With no form to hide, the flag is cleared instead, so that the main form is not shown when it
  // comes.
  EXPECT_FALSE(Application.ShowMainForm);
  EXPECT_TRUE(Tray->Active());
}

TEST_F(Minimize, ThePreviousHandlerIsPutBackWhenTheComponentGoes) {
  Tray->SetActive(true);
  Tray.reset();
  EXPECT_EQ(Shell.Messages(), (std::vector<quint32>{NIM_ADD, NIM_DELETE}));
  // Reaches the test's handler directly now. MinimizeApp was set, so a visible form and no further
  // add show that the component's handler is gone.
  Application.Minimized(&Sender);
  EXPECT_EQ(Previous, std::vector<QObject*>{&Sender});
  EXPECT_TRUE(Form.isVisible());
}

TEST_F(TrayIcon, AnInactiveComponentDeletesNothingWhenItGoes) {
  Tray.reset();
  EXPECT_TRUE(Shell.Requests.empty());
  // No handler was set before the component was built, so putting the previous one back leaves
  // this empty.
  EXPECT_FALSE(Application.OnMinimize);
}

}  // namespace

// The form with a caption bar of its own, off screen: its sizes and metrics, its hit tests, the
// messages that mouse input becomes, what its default procedure does with them, its drawing and
// what screen readers see of it.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QMouseEvent>
#include <QTest>
#include <QWindow>

#include "tests/ui/RecordingProc.h"
#include "ui/Form.h"

namespace {

// The main window's sizes, at its design place.
class FormTest : public testing::Test {
 protected:
  void SetUp() override {
    Form.SetClientSize(QSize(855, 207));
    Form.setWindowTitle("Velmora Works Automatic Connection");
    Form.move(20, 193);
    Recorder = TRecordingProc::Install(Form);
  }
  // A point given in window coordinates, on the screen and in a message.
  QPoint Screen(QPoint Window) const { return Form.geometry().topLeft() + Window; }
  LRESULT HitTest(QPoint Window) {
    return Form.SendMessage(WM_NCHITTEST, 0, MakeLParam(Screen(Window)));
  }
  QRgb Pixel(QPoint Window) { return Form.grab().toImage().pixel(Window); }

  TForm Form;
  std::shared_ptr<TRecordingProc> Recorder;
};

TEST_F(FormTest, SizesAndMetrics) {
  EXPECT_EQ(Form.size(), QSize(863, 234));
  EXPECT_EQ(Form.ClientArea()->geometry(), QRect(4, 23, 855, 207));
  EXPECT_EQ(TForm::ClientOrigin(), QPoint(4, 23));
  const TRect Window = Form.GetWindowRect();
  EXPECT_EQ(QRect(QPoint(Window.Left, Window.Top), QPoint(Window.Right, Window.Bottom)),
            QRect(QPoint(20, 193), QPoint(883, 427)));
  EXPECT_EQ(Form.ScreenToClient(QPoint(24, 216)), QPoint(0, 0));
  EXPECT_EQ(Form.ScreenToClient(QPoint(0, 0)), QPoint(-24, -216));
  EXPECT_EQ(Form.BorderStyle(), bsSingle);
  EXPECT_EQ(GetSystemMetrics(SM_CYFRAME), 4);
  EXPECT_EQ(GetSystemMetrics(SM_CYCAPTION), 19);
  EXPECT_EQ(GetSystemMetrics(SM_CXSIZE), 18);
  EXPECT_EQ(GetSystemMetrics(SM_CYBORDER), 1);
  EXPECT_EQ(GetSystemMetrics(0), 0);

  Form.SetClientSize(QSize(100, 50));
  EXPECT_EQ(Form.size(), QSize(108, 77));
  EXPECT_EQ(Form.ClientSize(), QSize(100, 50));
}

TEST_F(FormTest, RefusesEveryResize) {
  Form.show();
  Form.resize(900, 300);
  Form.setGeometry(0, 0, 500, 100);
  Form.windowHandle()->resize(600, 600);
  QCoreApplication::processEvents();
  EXPECT_EQ(Form.size(), QSize(863, 234));
}

TEST_F(FormTest, LParamCarriesSigned16BitCoordinates) {
  for (const QPoint Point :
       {QPoint(0, 0), QPoint(883, 427), QPoint(-5, -7), QPoint(32767, -32768), QPoint(-1, 65)}) {
    EXPECT_EQ(PointFromLParam(MakeLParam(Point)), Point);
  }
  EXPECT_EQ(MakeLParam(QPoint(-1, 2)), LPARAM(0x0002FFFF));
}

TEST_F(FormTest, HitTests) {
  // The close button spans x 841..856, the minimise button 823..838, both y 6..19.
  const struct {
    QPoint At;
    LRESULT Code;
  } Cases[] = {
      {{-1, 10}, HTNOWHERE},  {{863, 10}, HTNOWHERE},  {{10, 234}, HTNOWHERE},
      {{0, 0}, HTBORDER},     {{3, 100}, HTBORDER},    {{859, 100}, HTBORDER},
      {{400, 3}, HTBORDER},   {{400, 230}, HTBORDER},  {{4, 4}, HTCAPTION},
      {{400, 22}, HTCAPTION}, {{10, 10}, HTCAPTION},   {{4, 23}, HTCLIENT},
      {{858, 229}, HTCLIENT}, {{823, 6}, HTMINBUTTON}, {{838, 19}, HTMINBUTTON},
      {{822, 6}, HTCAPTION},  {{839, 10}, HTCAPTION},  {{830, 5}, HTCAPTION},
      {{830, 20}, HTCAPTION}, {{841, 6}, HTCLOSE},     {{856, 19}, HTCLOSE},
      {{857, 10}, HTCAPTION}, {{840, 10}, HTCAPTION},
  };
  for (const auto& Case : Cases)
    EXPECT_EQ(HitTest(Case.At), Case.Code) << Case.At.x() << "," << Case.At.y();
}

// Mouse input as the window gets it: every event is hit-tested; on the non-client area it
// becomes the form's messages and reaches no control, on the client area it goes to the
// controls.
TEST_F(FormTest, MouseInputBecomesMessages) {
  QWidget* Control = new QWidget(Form.ClientArea());
  Control->setGeometry(0, 0, 855, 207);
  int ControlPresses = 0;
  struct TPressCounter : QObject {
    int& Count;
    explicit TPressCounter(int& Count) : Count(Count) {}
    bool eventFilter(QObject*, QEvent* Event) override {
      Count += Event->type() == QEvent::MouseButtonPress;
      return false;
    }
  } Counter(ControlPresses);
  Control->installEventFilter(&Counter);
  Form.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&Form));
  QWindow* Window = Form.windowHandle();
  Recorder->Messages.clear();

  QTest::mouseMove(Window, QPoint(400, 10));
  ASSERT_EQ(Recorder->Messages.size(), 1u);
  EXPECT_EQ(Recorder->Messages[0].Msg, unsigned(WM_NCHITTEST));
  EXPECT_EQ(PointFromLParam(Recorder->Messages[0].LParam), Screen(QPoint(400, 10)));

  // Pressed on the border, released over the client area; then pressed and released on it.
  Recorder->Messages.clear();
  QTest::mousePress(Window, Qt::LeftButton, {}, QPoint(2, 100));
  QTest::mouseMove(Window, QPoint(100, 100));
  QTest::mouseRelease(Window, Qt::LeftButton, {}, QPoint(100, 100));
  QTest::mousePress(Window, Qt::LeftButton, {}, QPoint(2, 100));
  QTest::mouseRelease(Window, Qt::LeftButton, {}, QPoint(3, 101));
  const auto Buttons = Recorder->Others(WM_NCHITTEST);
  ASSERT_EQ(Buttons.size(), 4u);
  EXPECT_EQ(Buttons[0].Msg, unsigned(WM_NCLBUTTONDOWN));
  EXPECT_EQ(Buttons[0].WParam, WPARAM(HTBORDER));
  EXPECT_EQ(PointFromLParam(Buttons[0].LParam), Screen(QPoint(2, 100)));
  EXPECT_EQ(Buttons[1].Msg, unsigned(WM_LBUTTONUP));
  EXPECT_EQ(PointFromLParam(Buttons[1].LParam), QPoint(96, 77));
  EXPECT_EQ(Buttons[3].Msg, unsigned(WM_NCLBUTTONUP));
  EXPECT_EQ(Buttons[3].WParam, WPARAM(HTBORDER));
  EXPECT_EQ(PointFromLParam(Buttons[3].LParam), Screen(QPoint(3, 101)));
  // Each button message follows the hit test of its own position.
  EXPECT_GE(Recorder->Count(WM_NCHITTEST), 4);
  EXPECT_EQ(ControlPresses, 0);
  EXPECT_FALSE(Form.HasCapture());

  Recorder->Messages.clear();
  QTest::mouseClick(Window, Qt::LeftButton, {}, QPoint(100, 100));
  EXPECT_GE(Recorder->Count(WM_NCHITTEST), 2);
  EXPECT_TRUE(Recorder->Others(WM_NCHITTEST).empty());
  EXPECT_EQ(ControlPresses, 1);

  Recorder->Messages.clear();
  QTest::mouseDClick(Window, Qt::LeftButton, {}, QPoint(2, 100));
  EXPECT_EQ(Recorder->Count(WM_NCLBUTTONDBLCLK), 1);
}

// Where the platform moves no window (off screen, X11 without a window manager), the window
// follows the pointer while the caption is dragged.
TEST_F(FormTest, CaptionDragMovesTheWindow) {
  Form.show();
  QWindow* Window = Form.windowHandle();
  QTest::mousePress(Window, Qt::LeftButton, {}, QPoint(300, 10));
  EXPECT_TRUE(Form.HasCapture());
  // Each move's position is in the window as it stands when the move is made.
  QTest::mouseMove(Window, QPoint(310, 15));
  QTest::mouseMove(Window, QPoint(330, 30));
  QTest::mouseRelease(Window, Qt::LeftButton, {}, QPoint(300, 10));
  EXPECT_EQ(Form.pos(), QPoint(20 + 10 + 30, 193 + 5 + 20));
  EXPECT_FALSE(Form.HasCapture());
  QTest::mouseMove(Window, QPoint(350, 10));
  EXPECT_EQ(Form.pos(), QPoint(60, 218));
}

TEST_F(FormTest, SystemButtonsActOnReleaseOverThemselves) {
  Form.show();
  QWindow* Window = Form.windowHandle();
  // Pressed, then released away: nothing.
  QTest::mousePress(Window, Qt::LeftButton, {}, QPoint(848, 12));
  EXPECT_TRUE(Form.HasCapture());
  QTest::mouseMove(Window, QPoint(700, 100));
  QTest::mouseRelease(Window, Qt::LeftButton, {}, QPoint(700, 100));
  EXPECT_FALSE(Form.HasCapture());
  EXPECT_TRUE(Form.isVisible());
  EXPECT_EQ(Recorder->Count(WM_CLOSE), 0);

  QTest::mouseClick(Window, Qt::LeftButton, {}, QPoint(830, 12));
  EXPECT_TRUE(Form.isMinimized());

  Form.showNormal();
  QTest::mouseClick(Window, Qt::LeftButton, {}, QPoint(848, 12));
  EXPECT_FALSE(Form.isVisible());
  EXPECT_EQ(Recorder->Count(WM_CLOSE), 1);
}

// A release the form never saw (the window hidden meanwhile, say): the next move with no button
// held ends the press, and nothing acts on it.
TEST_F(FormTest, PressWhoseReleaseWentElsewhere) {
  Form.show();
  QWindow* Window = Form.windowHandle();
  const auto MoveWithoutButton = [&](QPoint At) {
    QMouseEvent Move(QEvent::MouseMove, At, Window->mapToGlobal(At), Qt::NoButton, Qt::NoButton,
                     {});
    QCoreApplication::sendEvent(Window, &Move);
  };
  const QPoint Close(848, 12);
  QTest::mousePress(Window, Qt::LeftButton, {}, Close);
  EXPECT_TRUE(Form.HasCapture());
  MoveWithoutButton(Close);
  EXPECT_FALSE(Form.HasCapture());
  EXPECT_TRUE(Form.isVisible());
  EXPECT_EQ(Recorder->Count(WM_LBUTTONUP) + Recorder->Count(WM_NCLBUTTONUP), 0);

  QTest::mousePress(Window, Qt::LeftButton, {}, QPoint(300, 10));
  EXPECT_TRUE(Form.HasCapture());
  const QPoint Before = Form.pos();
  MoveWithoutButton(QPoint(350, 40));
  EXPECT_FALSE(Form.HasCapture());
  EXPECT_EQ(Form.pos(), Before);
}

TEST_F(FormTest, ActiveAndInactiveCaption) {
  const auto Blue = [this] {
    const QColor Colour = Pixel(QPoint(5, 12));
    return Colour.blue() - Colour.red();
  };
  Form.SendMessage(WM_NCACTIVATE, 1);
  EXPECT_TRUE(Form.CaptionActive());
  EXPECT_GT(Blue(), 100);
  Form.SendMessage(WM_NCACTIVATE, 0);
  EXPECT_FALSE(Form.CaptionActive());
  EXPECT_LT(Blue(), 10);
  // The frame: the palette's light at the outer top-left, its shadow at the outer bottom-right.
  EXPECT_EQ(Pixel(QPoint(0, 100)), QGuiApplication::palette().color(QPalette::Light).rgb());
  EXPECT_EQ(Pixel(QPoint(862, 100)), QGuiApplication::palette().color(QPalette::Shadow).rgb());
}

// What a procedure draws on the window DC stays until the next caption paint.
TEST_F(FormTest, WindowDcDrawingLastsUntilTheNextCaptionPaint) {
  const QPoint At(400, 10);
  const QRgb Caption = Pixel(At);
  QPainter* DC = Form.GetWindowDC();
  DC->fillRect(QRect(At, QSize(1, 1)), Qt::red);
  Form.ReleaseDC(DC);
  EXPECT_EQ(Pixel(At), qRgb(255, 0, 0));
  Form.setWindowTitle("Another title");
  EXPECT_EQ(Recorder->Count(WM_NCPAINT), 1);
  EXPECT_EQ(Pixel(At), Caption);
}

// Before the first show the form has no window in the window system; its messages work alike.
TEST_F(FormTest, MessagesBeforeTheFirstShow) {
  const LPARAM OnCaption = MakeLParam(Screen(QPoint(300, 10)));
  EXPECT_EQ(Form.SendMessage(WM_NCHITTEST, 0, OnCaption), HTCAPTION);
  Form.SendMessage(WM_NCLBUTTONDOWN, HTCAPTION, OnCaption);
  EXPECT_TRUE(Form.HasCapture());
  Form.SendMessage(WM_LBUTTONUP);
  EXPECT_FALSE(Form.HasCapture());
  const LPARAM OnMinimize = MakeLParam(Screen(QPoint(830, 12)));
  Form.SendMessage(WM_NCLBUTTONDOWN, HTMINBUTTON, OnMinimize);
  Form.SendMessage(WM_NCLBUTTONUP, HTMINBUTTON, OnMinimize);
  EXPECT_TRUE(Form.isMinimized());
}

TEST_F(FormTest, CloseAndDestroyAreMessages) {
  Form.show();
  Form.close();
  EXPECT_EQ(Recorder->Count(WM_CLOSE), 1);
  auto Other = std::make_unique<TForm>();
  auto OtherRecorder = TRecordingProc::Install(*Other);
  Other.reset();
  EXPECT_EQ(OtherRecorder->Count(WM_DESTROY), 1);
}

// The window named by its title, and its caption's buttons after its controls.
TEST_F(FormTest, ScreenReadersSeeTheCaptionButtons) {
  Form.show();
  QAccessibleInterface* Window = QAccessible::queryAccessibleInterface(&Form);
  ASSERT_TRUE(Window);
  EXPECT_EQ(Window->role(), QAccessible::Window);
  EXPECT_EQ(Window->text(QAccessible::Name), "Velmora Works Automatic Connection");
  ASSERT_EQ(Window->childCount(), 3);
  EXPECT_EQ(Window->child(0)->object(), Form.ClientArea());
  for (const int I : {1, 2}) {
    QAccessibleInterface* Button = Window->child(I);
    EXPECT_EQ(Button->role(), QAccessible::Button);
    EXPECT_EQ(Button->parent(), Window);
    EXPECT_EQ(Window->indexOfChild(Button), I);
    EXPECT_FALSE(Button->state().invisible);
    EXPECT_EQ(Button->actionInterface()->actionNames(),
              QStringList{QAccessibleActionInterface::pressAction()});
  }
  QAccessibleInterface* Minimize = Window->child(1);
  EXPECT_EQ(Minimize->text(QAccessible::Name), "Minimize");
  EXPECT_EQ(Minimize->rect(), QRect(Screen(QPoint(823, 6)), QSize(16, 14)));
  EXPECT_EQ(Window->child(2)->text(QAccessible::Name), "Close");
  EXPECT_EQ(Window->child(2)->rect(), QRect(Screen(QPoint(841, 6)), QSize(16, 14)));

  Minimize->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_TRUE(Form.isMinimized());
  Window->child(2)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_FALSE(Form.isVisible());
}

}  // namespace

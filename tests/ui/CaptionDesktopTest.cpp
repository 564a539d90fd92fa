// The caption button on a real X server (tests/support/with-desktop.sh): clicked and dragged with
// the real pointer (xdotool), with and without a window manager, and pressed by a screen reader
// over the accessibility bus.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTest>

#include "tests/support/WaitFor.h"
#include "tests/ui/RecordingProc.h"
#include "ui/CaptBtn.h"
#include "ui/TrayGlyph.h"

namespace {

// Runs Program with Arguments to its end, the event loop running meanwhile; its output.
QByteArray RunToEnd(const QString& Program, const QStringList& Arguments) {
  QProcess Process;
  Process.start(Program, Arguments);
  EXPECT_TRUE(WaitFor([&] { return Process.state() == QProcess::NotRunning; }, 20000))
      << Program.toStdString();
  EXPECT_EQ(Process.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(Process.exitCode(), 0)
      << Program.toStdString() << ": " << Process.readAllStandardError().toStdString();
  return Process.readAllStandardOutput();
}

void Xdotool(const QStringList& Arguments) {
  RunToEnd("xdotool", Arguments);
}
const QStringList Press{"mousedown", "1"};
const QStringList Release{"mouseup", "1"};

// The main window's form with its caption button, shown at (100, 100).
class CaptionDesktop : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(qgetenv("QT_QPA_PLATFORM"), "xcb") << "run under tests/support/with-desktop.sh";
    Form.SetClientSize(QSize(855, 207));
    Form.setWindowTitle("Velmora Works Automatic Connection");
    Button->SetAccessibleName("Send to tray");
    Button->SetGlyph(TrayGlyph());
    Button->SetRightMargin(70);
    Button->OnClick = [this](QObject*) { ++Clicks; };
    Recorder = TRecordingProc::Install(Form);
    Form.move(100, 100);
    Form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
  }

  QPoint Screen(QPoint Window) const { return Form.geometry().topLeft() + Window; }
  static QStringList MoveTo(QPoint Screen) {
    return {"mousemove", QString::number(Screen.x()), QString::number(Screen.y())};
  }
  // Moves the pointer to a point of the window's client area and waits until the form has
  // hit-tested it: every pointer event before it has been handled then.
  void Settle() {
    const QPoint At = Screen(QPoint(400, 150) + QPoint(Settles++ % 2, 0));
    Xdotool(MoveTo(At));
    ASSERT_TRUE(WaitFor([&] {
      return !Recorder->Messages.empty() && Recorder->Messages.back().Msg == WM_NCHITTEST &&
             PointFromLParam(Recorder->Messages.back().LParam) == At;
    }));
  }
  // Where the X server has the window, whoever placed it, and its size there.
  QRect XGeometry() {
    const QByteArray Info = RunToEnd("xwininfo", {"-id", QString::number(Form.winId())});
    auto Field = [&Info](const char* Name) {
      const int At = Info.indexOf(Name) + int(qstrlen(Name));
      return Info.mid(At, Info.indexOf('\n', At) - At).trimmed().toInt();
    };
    return QRect(Field("Absolute upper-left X:"), Field("Absolute upper-left Y:"), Field("Width:"),
                 Field("Height:"));
  }
  QPoint XPosition() { return XGeometry().topLeft(); }
  // Presses the left button on the caption's free part, moves the pointer a pixel at a time
  // until the window follows, then by Offset in all, and releases it. Returns whether the form
  // had the mouse captured while the window followed. The window manager tells the form where
  // the window went only at the end of its move: the X server is asked meanwhile.
  bool DragCaption(QPoint Offset) {
    const QPoint Start = XPosition();
    const QPoint Grip = Screen(QPoint(300, 12));
    Xdotool(MoveTo(Grip) + Press);
    int Step = 0;
    // A window manager starts its move once it has the request: until then the pointer's
    // moves go to the window.
    EXPECT_TRUE(WaitFor([&] {
      ++Step;
      Xdotool(MoveTo(Grip + QPoint(Step, Step)));
      return XPosition() != Start;
    }));
    const bool Captured = Form.HasCapture();
    Xdotool(MoveTo(Grip + Offset) + Release);
    EXPECT_TRUE(WaitFor([&] { return Form.geometry().topLeft() == Start + Offset; }));
    EXPECT_EQ(XPosition(), Start + Offset);
    return Captured;
  }

  TForm Form;
  TCaptionButton* Button = new TCaptionButton(&Form);
  std::shared_ptr<TRecordingProc> Recorder;
  int Clicks = 0;
  int Settles = 0;
};

// The button's frame spans window x 788..803; its hit test takes 788..802.
const QPoint OnButton(795, 10);

TEST_F(CaptionDesktop, PointerClicksTheButton) {
  Xdotool(MoveTo(Screen(OnButton)) + Press + Release);
  Settle();
  EXPECT_EQ(Clicks, 1);
  EXPECT_FALSE(Button->Pressed());
  EXPECT_FALSE(Form.HasCapture());

  // Pressed, taken away and released: nothing.
  Xdotool(MoveTo(Screen(OnButton)) + Press);
  Settle();
  EXPECT_TRUE(Button->Tracking());
  EXPECT_TRUE(Form.HasCapture());
  Xdotool(MoveTo(Screen(QPoint(600, 10))) + Release);
  Settle();
  EXPECT_EQ(Clicks, 1);
  EXPECT_FALSE(Button->Tracking());
  EXPECT_FALSE(Form.HasCapture());

  // Pressed, taken out of the window, brought back and released: a click.
  Xdotool(MoveTo(Screen(OnButton)) + Press);
  Xdotool(MoveTo(Screen(QPoint(795, -50))));
  Xdotool(MoveTo(Screen(OnButton)) + Release);
  Settle();
  EXPECT_EQ(Clicks, 2);
}

// Without a window manager the window follows the pointer itself, with the mouse captured.
TEST_F(CaptionDesktop, DragMovesTheWindowWithoutWindowManager) {
  EXPECT_TRUE(DragCaption(QPoint(60, 40)));
  EXPECT_FALSE(Form.HasCapture());
  EXPECT_EQ(Clicks, 0);
}

// A window manager moves the window on the form's request, holding the pointer itself.
TEST_F(CaptionDesktop, DragMovesTheWindowByTheWindowManager) {
  EXPECT_FALSE(DragCaption(QPoint(60, 40)));
  EXPECT_EQ(Clicks, 0);
}

// A resize from outside (another client, the window manager) is undone.
TEST_F(CaptionDesktop, RefusesResizeFromOutside) {
  Xdotool({"windowsize", QString::number(Form.winId()), "900", "300"});
  Settle();
  EXPECT_TRUE(WaitFor([&] { return XGeometry().size() == QSize(863, 234); }));
  EXPECT_EQ(Form.size(), QSize(863, 234));
}

// A screen reader finds the window by its title and the caption's buttons by role and name;
// its "Press" on the caption button runs OnClick.
TEST_F(CaptionDesktop, ScreenReaderPressesTheButton) {
  const QByteArray Tree = RunToEnd(
      "/usr/bin/python3", {HUZ_ATSPI_PRESS, QString::number(QCoreApplication::applicationPid()),
                           Form.windowTitle(), "Send to tray"});
  for (const char* Line :
       {"push button\tMinimize", "push button\tClose", "push button\tSend to tray"}) {
    EXPECT_TRUE(Tree.contains(Line)) << Line << " in\n" << Tree.toStdString();
  }
  EXPECT_TRUE(WaitFor([&] { return Clicks == 1; }));
}

}  // namespace

// The main window's form on a small X screen (tests/support/with-desktop.sh --screen), also at a
// scale of 2: placed on the available area, its caption bar's three buttons answer the real
// pointer (xdotool).
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTest>

#include "tests/support/WaitFor.h"
#include "ui/CaptBtn.h"

namespace {

void Xdotool(const QStringList& Arguments) {
  QProcess Process;
  Process.start("xdotool", Arguments);
  EXPECT_TRUE(WaitFor([&] { return Process.state() == QProcess::NotRunning; }, 20000));
  EXPECT_EQ(Process.exitCode(), 0);
}

TEST(CaptionScreen, TheCaptionBarsButtonsAreOnTheAvailableScreen) {
  ASSERT_EQ(qgetenv("QT_QPA_PLATFORM"), "xcb") << "run under tests/support/with-desktop.sh";
  TForm Form;
  Form.SetClientSize(QSize(855, 207));
  TCaptionButton Tray(&Form);
  Tray.SetRightMargin(70);
  Tray.SetAccessibleName("Send to tray");
  int Clicks = 0;
  Tray.OnClick = [&Clicks](QObject*) { ++Clicks; };
  const QScreen* Screen = QGuiApplication::primaryScreen();
  const QRect Available = Screen->availableGeometry();
  Form.PlaceOnScreen(Available);
  Form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
  std::printf("screen %dx%d at %.0fx: form %dx%d at (%d, %d)\n", Screen->size().width(),
              Screen->size().height(), Screen->devicePixelRatio(), Form.width(), Form.height(),
              Form.x(), Form.y());
  EXPECT_TRUE(Available.contains(Form.geometry()));

  // Each button by its place on the screen, pressed with the pointer at its centre, in device
  // pixels.
  const auto Click = [&](const QString& Name) {
    for (const TCaptionControl* Control : Form.findChildren<TCaptionControl*>()) {
      if (Control->AccessibleName() != Name) continue;
      const QRect Place = Control->ScreenRect();
      EXPECT_TRUE(Available.contains(Place)) << Name.toStdString();
      const QPoint At = Place.center() * Screen->devicePixelRatio();
      Xdotool({"mousemove", QString::number(At.x()), QString::number(At.y())});
      Xdotool({"click", "1"});
      return;
    }
    ADD_FAILURE() << "no control " << Name.toStdString();
  };
  Click("Send to tray");
  EXPECT_TRUE(WaitFor([&] { return Clicks == 1; }));
  Click("Minimize");
  EXPECT_TRUE(WaitFor([&] { return Form.isMinimized(); }));
  Form.showNormal();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
  Click("Close");
  EXPECT_TRUE(WaitFor([&] { return !Form.isVisible(); }));
}

}  // namespace

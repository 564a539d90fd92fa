// The form and its caption button at a device pixel ratio of 2 (run with QT_SCALE_FACTOR=2):
// sizes, hit tests and mouse input in logical pixels, every drawn pixel two by two.
#include <gtest/gtest.h>

#include <QTest>
#include <QWindow>

#include "ui/CaptBtn.h"

namespace {

TEST(CaptionHighDpi, ScalesByTheDevicePixelRatio) {
  TForm Form;
  Form.SetClientSize(QSize(855, 207));
  Form.move(20, 193);
  TCaptionButton Button(&Form);
  int Clicks = 0;
  Button.OnClick = [&Clicks](QObject*) { ++Clicks; };
  Button.SetRightMargin(70);
  Form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
  ASSERT_EQ(Form.devicePixelRatioF(), 2);
  EXPECT_EQ(Form.size(), QSize(863, 234));

  const QImage Image = Form.grab().toImage();
  ASSERT_EQ(Image.size(), QSize(2 * 863, 2 * 234));
  // The raised frame's first line starts at (788, 17) and the second ends before (803, 4).
  for (const QPoint Device : {QPoint(1576, 34), QPoint(1577, 35)}) {
    EXPECT_EQ(Image.pixel(Device), qRgb(255, 255, 255));
  }
  for (const QPoint Device : {QPoint(1606, 10), QPoint(1607, 11)}) {
    EXPECT_EQ(Image.pixel(Device), qRgb(0, 0, 0));
  }
  for (const QPoint Device : {QPoint(1606, 8), QPoint(1607, 9)}) {
    EXPECT_NE(Image.pixel(Device), qRgb(0, 0, 0));
  }

  const auto HitTest = [&Form](int X) {
    return Form.SendMessage(WM_NCHITTEST, 0, MakeLParam(Form.geometry().topLeft() + QPoint(X, 10)));
  };
  EXPECT_EQ(HitTest(788), Button.HitTestCode());
  EXPECT_EQ(HitTest(803), HTCAPTION);

  QTest::mouseClick(Form.windowHandle(), Qt::LeftButton, {}, QPoint(795, 10));
  EXPECT_EQ(Clicks, 1);
}

}  // namespace

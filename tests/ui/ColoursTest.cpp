// The main window's colours under the desktop's palette, measured from its picture: each text's
// colour against its background as WCAG contrast ratios. Run once per palette (tests/ui/
// CMakeLists.txt): Qt's own light one, GTK's Adwaita dark, qt6ct's darker scheme.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPalette>

#include <cmath>
#include <cstdio>
#include <map>

#include "tests/ui/MainWindowFixture.h"

namespace {

double Luminance(QRgb Colour) {
  const auto Channel = [](int Value) {
    const double C = Value / 255.0;
    return C <= 0.03928 ? C / 12.92 : std::pow((C + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * Channel(qRed(Colour)) + 0.7152 * Channel(qGreen(Colour)) +
         0.0722 * Channel(qBlue(Colour));
}

double Contrast(QRgb A, QRgb B) {
  const double L1 = Luminance(A), L2 = Luminance(B);
  return (std::max(L1, L2) + 0.05) / (std::min(L1, L2) + 0.05);
}

// The contrast of the text in Part of Picture: its background is the colour most of its pixels
// have, its text the pixel that differs most from that.
double TextContrast(const QImage& Picture, const QRect& Part) {
  std::map<QRgb, int> Count;
  for (int Y = Part.top(); Y <= Part.bottom(); ++Y)
    for (int X = Part.left(); X <= Part.right(); ++X) ++Count[Picture.pixel(X, Y)];
  QRgb Background = 0;
  int Most = 0;
  for (const auto& [Colour, N] : Count)
    if (N > Most) std::tie(Background, Most) = std::tie(Colour, N);
  double Best = 1;
  for (const auto& [Colour, N] : Count) Best = std::max(Best, Contrast(Colour, Background));
  return Best;
}

class Colours : public TMainWindowFixture {};

TEST_F(Colours, TextsReadAgainstTheirBackgrounds) {
  Start();
  Window.btnStart->click();  // the cycle runs: Maintenance is disabled
  ASSERT_FALSE(Window.btnMaint->isEnabled());
  for (int Panel = 0; Panel < 3; ++Panel) Window.SetPanelText(Panel, "Panel 8", 0);
  const QImage Picture = Window.grab().toImage();
  const auto Place = [&](QWidget* Widget) {
    return QRect(Widget->mapTo(&Window, QPoint(0, 0)), Widget->size())
        .adjusted(2, 2, -2, -2)
        .intersected(Picture.rect());
  };
  const QPalette Palette = QGuiApplication::palette();
  const bool Dark = Palette.color(QPalette::Window).lightness() < 128;
  // In a light palette a disabled text reads as the palette's own disabled text on its face.
  const double Disabled =
      Dark ? 3.0
           : Contrast(Palette.color(QPalette::Disabled, QPalette::ButtonText).rgb(),
                      Palette.color(QPalette::Disabled, QPalette::Button).rgb());
  struct Text {
    const char* Name;
    QWidget* Widget;
    double Least;
  };
  const Text Texts[] = {
      {"Start", Window.btnStart, 4.5},    {"About", Window.btnAbout, 4.5},
      {"panel 0", Window.Panels[0], 4.5}, {"panel 1", Window.Panels[1], 4.5},
      {"panel 2", Window.Panels[2], 4.5}, {"Maintenance (disabled)", Window.btnMaint, Disabled},
  };
  for (const Text& T : Texts) {
    const double Measured = TextContrast(Picture, Place(T.Widget));
    std::printf("%-24s %.2f:1 (at least %.2f:1)\n", T.Name, Measured, T.Least);
    // A hundredth below: the goal's own colours, measured, round so.
    EXPECT_GE(Measured, T.Least - 0.01) << T.Name;
  }
  // The caption's title on its bar, active and inactive.
  for (const bool Active : {true, false}) {
    Window.SendMessage(WM_NCACTIVATE, Active ? 1 : 0);
    const double Title = TextContrast(Window.grab().toImage(), QRect(24, 5, 200, 17));
    std::printf("%-24s %.2f:1\n", Active ? "active caption title" : "inactive caption title",
                Title);
    EXPECT_GE(Title, 4.5) << Active;
  }
}

}  // namespace

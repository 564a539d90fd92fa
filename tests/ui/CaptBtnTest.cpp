// The caption button on the main window's form, off screen, driven by messages sent through the
// form's procedure: its hit tests, its press machine, its property writers, its drawing on the
// caption, the hooks of several buttons and their removal, and what screen readers see of it.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QPointer>

#include <functional>

#include "tests/ui/RecordingProc.h"
#include "ui/CaptBtn.h"
#include "ui/TrayGlyph.h"

namespace {

// The button of the main window: RightMargin 70 on a 863-pixel wide form at (20, 193). Its frame
// spans window x 788..803 and y 4..18, its face 789..801 × 6..16; the hit test takes client x
// 784..798, which is window x 788..802.
class CaptionButtonTest : public testing::Test {
 protected:
  static constexpr QPoint On{795, 10};
  static constexpr QPoint Off{700, 10};
  static constexpr QPoint OverClient{795, 100};
  static constexpr int Own = -1;  // in a case: the button's own hit-test code

  void SetUp() override {
    Form.SetClientSize(QSize(855, 207));
    Form.move(20, 193);
    Recorder = TRecordingProc::Install(Form);
    Button = new TCaptionButton(&Form);
    Button->OnClick = [this](QObject* Sender) {
      EXPECT_EQ(Sender, Button);
      ++Clicks;
    };
    Button->SetGlyph(FourColours());
    Button->SetRightMargin(70);
  }

  LRESULT HitTest(QPoint Window) {
    return Form.SendMessage(WM_NCHITTEST, 0, MakeLParam(Form.geometry().topLeft() + Window));
  }
  void Down(WPARAM Code) { Form.SendMessage(WM_NCLBUTTONDOWN, Code, 0); }
  QImage Image() { return Form.grab().toImage(); }
  QRgb Pixel(int X, int Y) { return Image().pixel(X, Y); }
  // The window's pixels where the button is drawn.
  QImage ButtonArea() { return Image().copy(786, 3, 20, 18); }

  // A 2 × 2 glyph: red, green over blue, yellow.
  static QImage FourColours() {
    QImage Glyph(2, 2, QImage::Format_RGB32);
    Glyph.setPixel(0, 0, qRgb(255, 0, 0));
    Glyph.setPixel(1, 0, qRgb(0, 255, 0));
    Glyph.setPixel(0, 1, qRgb(0, 0, 255));
    Glyph.setPixel(1, 1, qRgb(255, 255, 0));
    return Glyph;
  }

  TForm Form;
  std::shared_ptr<TRecordingProc> Recorder;
  TCaptionButton* Button;
  int Clicks = 0;
};

// Codes are counted per process: these are the first two buttons of this test's process.
TEST_F(CaptionButtonTest, FirstButtonsAnswer666And667AndChain) {
  EXPECT_EQ(Button->HitTestCode(), 666);
  auto* Second = new TCaptionButton(&Form);
  EXPECT_EQ(Second->HitTestCode(), 667);
  Second->SetGlyph(FourColours());
  Second->SetRightMargin(100);  // frame at window x 758..773
  EXPECT_EQ(HitTest(QPoint(765, 10)), 667);
  EXPECT_EQ(HitTest(On), 666);
  // Both are drawn, each at its place.
  EXPECT_EQ(Pixel(758, 18), qRgb(0, 0, 0));
  EXPECT_EQ(Pixel(788, 18), qRgb(0, 0, 0));
  Down(667);
  Form.SendMessage(WM_NCLBUTTONUP, 667, 0);
  EXPECT_EQ(Clicks, 0);
  delete Second;
  delete Button;
  EXPECT_EQ(Form.GetWindowProc(), Recorder);
}

TEST_F(CaptionButtonTest, HitTestsCompareClientXStrictly) {
  EXPECT_EQ(Button->ButtonRect().Left, 783);
  EXPECT_EQ(Button->ButtonRect().Right, 799);
  const struct {
    QPoint At;  // window coordinates; client x is 4 less
    std::optional<LRESULT> Previous;
    LRESULT Expected;
  } Cases[] = {
      // On ButtonRect.Left, just inside, just inside Right, on Right (where the frame is drawn).
      {{787, 10}, {}, HTCAPTION},
      {{788, 10}, {}, Own},
      {{802, 10}, {}, Own},
      {{803, 10}, {}, HTCAPTION},
      // Where the previous procedure answers anything but HTCAPTION, its answer stands.
      {{795, 2}, {}, HTBORDER},
      {{795, 10}, HTCLIENT, HTCLIENT},
      {{795, 10}, HTMINBUTTON, HTMINBUTTON},
      // Only x is compared.
      {{795, 100}, HTCAPTION, Own},
  };
  for (const auto& Case : Cases) {
    Recorder->HitTestAnswer = Case.Previous;
    const LRESULT Expected = Case.Expected == Own ? Button->HitTestCode() : Case.Expected;
    EXPECT_EQ(HitTest(Case.At), Expected) << Case.At.x() << "," << Case.At.y();
  }
}

TEST_F(CaptionButtonTest, NoHitBeforeTheFirstPaint) {
  TForm Plain;
  Plain.SetClientSize(QSize(855, 207));
  TCaptionButton Unpainted(&Plain);
  EXPECT_EQ(Unpainted.ButtonRect().Left, 0);
  EXPECT_EQ(Unpainted.ButtonRect().Right, 0);
  for (const int X : {4, 400, 795}) {
    EXPECT_EQ(
        Plain.SendMessage(WM_NCHITTEST, 0, MakeLParam(Plain.geometry().topLeft() + QPoint(X, 10))),
        HTCAPTION);
  }
}

TEST_F(CaptionButtonTest, PressMachine) {
  enum TAction { Hit, Press, DoubleClick, PressElsewhere, NcUp, Up, NcPaint };
  struct TStep {
    TAction Action;
    QPoint At = {};  // a hit test's point, in window coordinates
  };
  const struct {
    const char* Name;
    std::vector<TStep> Steps;
    int Clicks;
  } Cases[] = {
      {"press and release", {{Hit, On}, {Press}, {Hit, On}, {NcUp}}, 1},
      {"released over the client area", {{Press}, {Up}}, 1},
      {"left, then released", {{Press}, {Hit, Off}, {Up}}, 0},
      {"left for the client area", {{Press}, {Hit, OverClient}, {Up}}, 0},
      {"left and back", {{Press}, {Hit, Off}, {Hit, On}, {NcUp}}, 1},
      {"double click", {{DoubleClick}, {NcUp}}, 1},
      {"repainted meanwhile", {{Press}, {NcPaint}, {Up}}, 0},
      {"repainted, then back", {{Press}, {NcPaint}, {Hit, On}, {Up}}, 1},
      {"pressed elsewhere meanwhile", {{Press}, {PressElsewhere}, {Hit, On}, {Up}}, 0},
      {"released without a press", {{Hit, On}, {NcUp}, {Up}}, 0},
  };
  for (const auto& Case : Cases) {
    Clicks = 0;
    for (const TStep& Step : Case.Steps) {
      switch (Step.Action) {
        case Hit:
          HitTest(Step.At);
          break;
        case Press:
          Down(Button->HitTestCode());
          break;
        case DoubleClick:
          Form.SendMessage(WM_NCLBUTTONDBLCLK, Button->HitTestCode(), 0);
          break;
        case PressElsewhere:
          Down(HTBORDER);
          break;
        case NcUp:
          Form.SendMessage(WM_NCLBUTTONUP, HTCAPTION, 0);
          break;
        case Up:
          Form.SendMessage(WM_LBUTTONUP, 0, 0);
          break;
        case NcPaint:
          Form.SendMessage(WM_NCPAINT);
          break;
      }
    }
    EXPECT_EQ(Clicks, Case.Clicks) << Case.Name;
    EXPECT_FALSE(Button->Pressed()) << Case.Name;
    EXPECT_FALSE(Button->Tracking()) << Case.Name;
    EXPECT_FALSE(Form.HasCapture()) << Case.Name;
  }
}

TEST_F(CaptionButtonTest, PressCapturesUntilTheRelease) {
  Down(Button->HitTestCode());
  EXPECT_TRUE(Button->Pressed());
  EXPECT_TRUE(Button->Tracking());
  EXPECT_TRUE(Form.HasCapture());
  HitTest(Off);
  EXPECT_FALSE(Button->Pressed());
  EXPECT_TRUE(Form.HasCapture());
  // Over the button the hit test answers the button's code during the press too.
  EXPECT_EQ(HitTest(On), Button->HitTestCode());
  EXPECT_TRUE(Button->Pressed());
  // A press elsewhere ends it; the previous procedure gets it as it came.
  Down(HTBORDER);
  EXPECT_FALSE(Button->Pressed());
  EXPECT_FALSE(Button->Tracking());
  EXPECT_FALSE(Form.HasCapture());
  EXPECT_EQ(Recorder->Messages.back().WParam, WPARAM(HTBORDER));
}

TEST_F(CaptionButtonTest, RaisedAndSunkenFrames) {
  const QRgb White = qRgb(255, 255, 255), Black = qRgb(0, 0, 0), Grey = qRgb(128, 128, 128),
             Silver = qRgb(192, 192, 192), Red = qRgb(255, 0, 0), Green = qRgb(0, 255, 0),
             Blue = qRgb(0, 0, 255), Yellow = qRgb(255, 255, 0);
  const struct {
    int X, Y;
    QRgb Raised, Sunken;
  } Pixels[] = {
      // The first line, up the left side from its start and along the top.
      {788, 17, White, Black},
      {788, 5, White, Black},
      {802, 5, White, Black},
      // The second, along the bottom and up the right side, over the first one's end.
      {788, 18, Black, White},
      {803, 18, Black, White},
      {803, 5, Black, White},
      // Raised: the grey line down the right and along the bottom, which ends before x 788.
      // Sunken: grey along the top and down the left, then silver, mostly under the glyph.
      {802, 6, Grey, Silver},
      {802, 16, Grey, Yellow},
      {789, 17, Grey, Silver},
      {790, 6, Red, Grey},
      {789, 16, Blue, Grey},
      // The glyph's corners: the face at (789, 6) raised, one pixel further right and down sunken.
      {789, 6, Red, Grey},
      {801, 6, Green, Grey},
      {801, 16, Yellow, Yellow},
      {790, 7, Red, Red},
      {802, 7, Grey, Green},
      {790, 17, Grey, Blue},
      {802, 17, Grey, Yellow},
  };
  const QImage Raised = Image();
  Down(Button->HitTestCode());
  const QImage Sunken = Image();
  for (const auto& P : Pixels) {
    EXPECT_EQ(QColor(Raised.pixel(P.X, P.Y)), QColor(P.Raised)) << "raised " << P.X << "," << P.Y;
    EXPECT_EQ(QColor(Sunken.pixel(P.X, P.Y)), QColor(P.Sunken)) << "sunken " << P.X << "," << P.Y;
  }
  // The lines' end points are not painted: the caption shows there.
  for (const QImage& Image : {Raised, Sunken}) {
    for (const QPoint End : {QPoint(803, 4), QPoint(804, 5)}) {
      EXPECT_NE(Image.pixel(End), Black);
      EXPECT_NE(Image.pixel(End), White);
    }
  }
  // Raised again at the release, as before.
  Form.SendMessage(WM_LBUTTONUP);
  EXPECT_EQ(Clicks, 1);
  EXPECT_EQ(Image(), Raised);
}

TEST_F(CaptionButtonTest, GlyphStretchedToTheFace) {
  // 15 × 12 onto the 13 × 11 face at (789, 6): the picture's silver first and last rows and its
  // black second and second-last ones stay at the face's edges.
  Button->SetGlyph(TrayGlyph());
  const QImage Drawn = Image();
  for (const int X : {789, 795, 801}) {
    EXPECT_EQ(Drawn.pixel(X, 6), qRgb(192, 192, 192)) << X;
    EXPECT_EQ(Drawn.pixel(X, 7), qRgb(0, 0, 0)) << X;
    EXPECT_EQ(Drawn.pixel(X, 15), qRgb(0, 0, 0)) << X;
    EXPECT_EQ(Drawn.pixel(X, 16), qRgb(192, 192, 192)) << X;
  }
  EXPECT_NE(Drawn.pixel(788, 10), qRgb(192, 192, 192));
  EXPECT_NE(Drawn.pixel(802, 10), qRgb(192, 192, 192));
  // The notification area's cyan and white in the face's right part.
  bool Cyan = false;
  for (int X = 795; X <= 801; ++X) Cyan |= Drawn.pixel(X, 11) == qRgb(0, 255, 255);
  EXPECT_TRUE(Cyan);
}

TEST(TrayGlyph, IsTheTaskbarPicture) {
  const QImage Glyph = TrayGlyph();
  ASSERT_EQ(Glyph.size(), QSize(15, 12));
  const std::map<char, QRgb> Colours{{'K', qRgb(0, 0, 0)},
                                     {'G', qRgb(128, 128, 128)},
                                     {'S', qRgb(192, 192, 192)},
                                     {'C', qRgb(0, 255, 255)},
                                     {'W', qRgb(255, 255, 255)}};
  const struct {
    int Row;
    const char* Pixels;
  } Rows[] = {{0, "SSSSSSSSSSSSSSS"},  {1, "KKKKKKKKKKKKKKK"}, {4, "GSSSSSSSSSSSSSS"},
              {5, "GSSSSSSSSCWCWCS"},  {8, "GSSSSSSSSWCWCWS"}, {9, "GSSSSSSSSCWCWCS"},
              {10, "KKKKKKKKKKKKKKK"}, {11, "SSSSSSSSSSSSSSS"}};
  for (const auto& Row : Rows) {
    for (int X = 0; X < 15; ++X) {
      EXPECT_EQ(Glyph.pixel(X, Row.Row), Colours.at(Row.Pixels[X])) << Row.Row << "," << X;
    }
  }
}

// The frame's place follows the owner's border style and the caption's metrics.
TEST_F(CaptionButtonTest, GeometryByBorderStyle) {
  const struct {
    TFormBorderStyle Style;
    int Left, Right;    // ButtonRect
    QPoint BottomLeft;  // (x, y + h + 2), where the black line starts
  } Cases[] = {
      {bsSingle, 783, 799, {788, 18}},     {bsDialog, 783, 799, {788, 18}},
      {bsToolWindow, 783, 794, {788, 15}}, {bsSizeToolWin, 781, 792, {787, 16}},
      {bsNone, 781, 797, {787, 19}},       {bsSizeable, 781, 797, {787, 19}},
  };
  for (const auto& Case : Cases) {
    Form.SetBorderStyle(Case.Style);
    Form.SendMessage(WM_NCPAINT);
    EXPECT_EQ(Button->ButtonRect().Left, Case.Left) << Case.Style;
    EXPECT_EQ(Button->ButtonRect().Right, Case.Right) << Case.Style;
    EXPECT_EQ(Pixel(Case.BottomLeft.x(), Case.BottomLeft.y()), qRgb(0, 0, 0)) << Case.Style;
    EXPECT_NE(Pixel(Case.BottomLeft.x() - 1, Case.BottomLeft.y()), qRgb(0, 0, 0)) << Case.Style;
  }
}

// A property write repaints the caption by WM_NCACTIVATE with wParam 0 and lParam 0, and only
// when it changes something.
TEST_F(CaptionButtonTest, PropertyWritesRepaint) {
  const struct {
    const char* Name;
    std::function<void(TCaptionButton&)> Write;
    int Repaints;
  } Cases[] = {
      {"the same RightMargin", [](TCaptionButton& B) { B.SetRightMargin(70); }, 0},
      {"another RightMargin", [](TCaptionButton& B) { B.SetRightMargin(71); }, 1},
      {"the same Visible", [](TCaptionButton& B) { B.SetVisible(true); }, 0},
      {"the button's own Glyph", [](TCaptionButton& B) { B.SetGlyph(B.Glyph()); }, 0},
      {"an equal Glyph", [](TCaptionButton& B) { B.SetGlyph(QImage(B.Glyph())); }, 1},
      {"OnClick", [](TCaptionButton& B) { B.OnClick = [](QObject*) {}; }, 0},
  };
  for (const auto& Case : Cases) {
    Form.SendMessage(WM_NCACTIVATE, 1);
    Recorder->Messages.clear();
    Case.Write(*Button);
    ASSERT_EQ(int(Recorder->Messages.size()), Case.Repaints) << Case.Name;
    if (Case.Repaints == 0) continue;
    EXPECT_EQ(Recorder->Messages[0].Msg, unsigned(WM_NCACTIVATE)) << Case.Name;
    EXPECT_EQ(Recorder->Messages[0].WParam, 0u) << Case.Name;
    EXPECT_EQ(Recorder->Messages[0].LParam, 0) << Case.Name;
    // Drawn inactive, whatever the window's state.
    EXPECT_FALSE(Form.CaptionActive()) << Case.Name;
  }
}

TEST_F(CaptionButtonTest, InvisiblePassesEverythingThrough) {
  TForm Plain;
  Plain.SetClientSize(QSize(855, 207));
  Recorder->Messages.clear();
  Button->SetVisible(false);
  EXPECT_EQ(Recorder->Count(WM_NCACTIVATE), 1);
  // The caption drawn again without the button.
  EXPECT_EQ(ButtonArea(), Plain.grab().toImage().copy(786, 3, 20, 18));
  EXPECT_EQ(HitTest(On), HTCAPTION);
  Down(Button->HitTestCode());
  EXPECT_FALSE(Button->Tracking());
  EXPECT_FALSE(Form.HasCapture());
  Form.SendMessage(WM_NCLBUTTONUP, Button->HitTestCode(), 0);
  Form.SendMessage(WM_CLOSE);
  Form.SendMessage(WM_DESTROY);
  EXPECT_FALSE(Button->OwnerClosing());
  EXPECT_EQ(Clicks, 0);
  // Visible again, and working.
  Button->SetVisible(true);
  EXPECT_EQ(HitTest(On), Button->HitTestCode());
}

TEST_F(CaptionButtonTest, DestroyedAfterTheOwnerClosedLeavesItAlone) {
  const TWndProc Hook = Form.GetWindowProc();
  Form.show();
  Form.close();
  EXPECT_TRUE(Button->OwnerClosing());
  const QImage Before = ButtonArea();
  Recorder->Messages.clear();
  delete Button;
  EXPECT_TRUE(Recorder->Messages.empty());
  EXPECT_EQ(Form.GetWindowProc(), Hook);
  EXPECT_EQ(ButtonArea(), Before);
  // What stays of the hook only passes messages on.
  EXPECT_EQ(HitTest(On), HTCAPTION);
  EXPECT_EQ(Recorder->Count(WM_NCHITTEST), 1);
  Form.SendMessage(WM_NCPAINT);
  EXPECT_NE(ButtonArea(), Before);
}

TEST_F(CaptionButtonTest, DestroyedOutOfOrder) {
  auto* Second = new TCaptionButton(&Form);
  Second->SetRightMargin(100);
  Second->OnClick = [this](QObject*) { Clicks += 10; };
  delete Button;
  // The first one's hook is out of the chain: the second still works, the first is gone.
  EXPECT_EQ(HitTest(On), HTCAPTION);
  EXPECT_EQ(HitTest(QPoint(765, 10)), Second->HitTestCode());
  Down(Second->HitTestCode());
  Form.SendMessage(WM_NCLBUTTONUP);
  EXPECT_EQ(Clicks, 10);
  delete Second;
  EXPECT_EQ(Form.GetWindowProc(), Recorder);
}

// Under a procedure that is not a button's hook, the hook stays in the chain and passes every
// message on.
TEST_F(CaptionButtonTest, DestroyedUnderAnotherProcedure) {
  const WPARAM Code = Button->HitTestCode();
  auto Later = TRecordingProc::Install(Form);
  delete Button;
  EXPECT_EQ(Form.GetWindowProc(), Later);
  const int HitTests = Recorder->Count(WM_NCHITTEST);
  EXPECT_EQ(HitTest(On), HTCAPTION);
  EXPECT_EQ(Recorder->Count(WM_NCHITTEST), HitTests + 1);
  Form.SetWindowProc(Later->Old);
  Down(Code);
  Form.SendMessage(WM_LBUTTONUP);
  EXPECT_EQ(Clicks, 0);
  EXPECT_FALSE(Form.HasCapture());
}

TEST_F(CaptionButtonTest, ClickHandlerMayDestroyTheButton) {
  Button->OnClick = [this](QObject*) { delete Button; };
  Down(Button->HitTestCode());
  Form.SendMessage(WM_NCLBUTTONUP);
  EXPECT_EQ(Form.GetWindowProc(), Recorder);
  EXPECT_FALSE(Form.HasCapture());
  EXPECT_EQ(HitTest(On), HTCAPTION);
}

// The form's destructor sends WM_DESTROY, then destroys its components while it is still whole:
// a visible button leaves the form alone, an invisible one takes its hook out.
TEST(CaptionButtonOwner, DestroyedWithItsForm) {
  auto* Form = new TForm;
  auto Recorder = TRecordingProc::Install(*Form);
  QPointer<TCaptionButton> Visible = new TCaptionButton(Form);
  QPointer<TCaptionButton> Invisible = new TCaptionButton(Form);
  Invisible->SetVisible(false);
  delete Form;
  EXPECT_FALSE(Visible);
  EXPECT_FALSE(Invisible);
  EXPECT_EQ(Recorder->Count(WM_DESTROY), 1);
}

TEST_F(CaptionButtonTest, ScreenReadersPressIt) {
  Button->SetAccessibleName("Send to tray");
  QAccessibleInterface* Window = QAccessible::queryAccessibleInterface(&Form);
  ASSERT_EQ(Window->childCount(), 4);
  QAccessibleInterface* Tray = Window->child(3);
  EXPECT_EQ(Tray->object(), Button);
  EXPECT_EQ(Window->indexOfChild(Tray), 3);
  EXPECT_EQ(Tray->role(), QAccessible::Button);
  EXPECT_EQ(Tray->text(QAccessible::Name), "Send to tray");
  EXPECT_EQ(Tray->rect(), QRect(20 + 788, 193 + 4, 16, 15));
  Form.show();
  EXPECT_FALSE(Tray->state().invisible);
  Tray->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(Clicks, 1);
  Button->SetVisible(false);
  EXPECT_TRUE(Tray->state().invisible);
  Tray->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(Clicks, 1);
}

}  // namespace

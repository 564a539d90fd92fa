#include "ui/CaptBtn.h"

#include <QPoint>
#include <QPointer>

#include <initializer_list>
#include <iterator>

namespace {

// The hit-test code of the next caption button: 666 for the first in the process, then one more
// for each.
quint16 NextHitTestCode = 666;

// By border style, in TFormBorderStyle's order: the metric of the frame or border above the
// caption button, the gap below it, and whether the caption is a tool window's small one.
struct TStyleMetrics {
  int Frame, Gap;
  bool Small;
};
constexpr TStyleMetrics StyleMetrics[] = {
    {SM_CYFRAME, 2, false},   // bsNone
    {SM_CYFRAME, 1, false},   // bsSingle
    {SM_CYFRAME, 2, false},   // bsSizeable
    {SM_CYBORDER, 4, false},  // bsDialog
    {SM_CYBORDER, 4, true},   // bsToolWindow
    {SM_CYFRAME, 2, true},    // bsSizeToolWin
};
static_assert(std::size(StyleMetrics) == bsSizeToolWin + 1);

// A line in Colour from the first of Points through each of the others, as MoveTo and LineTo
// draw it.
void Stroke(TCanvas& Canvas, const QColor& Colour, std::initializer_list<QPoint> Points) {
  Canvas.SetPenColor(Colour);
  Canvas.MoveTo(Points.begin()->x(), Points.begin()->y());
  for (const QPoint* Point = Points.begin() + 1; Point != Points.end(); ++Point)
    Canvas.LineTo(Point->x(), Point->y());
}

}  // namespace

// The procedure that stands in the owner's chain for a button. It outlives the button when it
// cannot be taken out (another procedure was installed over it and is not a button's hook, or
// the owner was closing): then it only passes messages on.
class TCaptionButton::THook : public TWindowProc {
 public:
  explicit THook(TCaptionButton* Button, TWndProc Old)
      : Button(Button), OldWndProc(std::move(Old)) {}

  LRESULT Call(TForm& Window, unsigned Msg, WPARAM WParam, LPARAM LParam) override {
    TMessage Message{Msg, WParam, LParam, 0};
    // The previous procedure first, for every message; the button may go meanwhile.
    Message.Result = Window.CallWindowProc(OldWndProc, Msg, WParam, LParam);
    if (Button) Button->HookWndProc(Message);
    return Message.Result;
  }

  TCaptionButton* Button;
  TWndProc OldWndProc;
};

TCaptionButton::TCaptionButton(TForm* AOwner)
    : TCaptionControl(AOwner), OwnerForm(AOwner), FHitTestCode(NextHitTestCode++) {
  Hook = std::make_shared<THook>(this, OwnerForm->GetWindowProc());
  OwnerForm->SetWindowProc(Hook);
}

TCaptionButton::~TCaptionButton() {
  if (!FOwnerClosing) {
    SetVisible(false);
    Unhook();
  }
  Hook->Button = nullptr;
}

// Out of the owner's chain: from its top, or from under the button hooks installed after it.
// Under another procedure it stays, passing messages on.
void TCaptionButton::Unhook() {
  TWndProc Above = OwnerForm->GetWindowProc();
  if (Above == Hook) {
    OwnerForm->SetWindowProc(Hook->OldWndProc);
    return;
  }
  for (auto* Later = dynamic_cast<THook*>(Above.get()); Later;
       Later = dynamic_cast<THook*>(Later->OldWndProc.get())) {
    if (Later->OldWndProc == Hook) {
      Later->OldWndProc = Hook->OldWndProc;
      return;
    }
  }
}

void TCaptionButton::SetGlyph(const QImage& Value) {
  if (&Value == &FGlyph) return;
  FGlyph = Value;
  OwnerForm->SendMessage(WM_NCACTIVATE, 0, 0);
}

void TCaptionButton::SetRightMargin(qint32 Value) {
  if (Value == FRightMargin) return;
  FRightMargin = Value;
  OwnerForm->SendMessage(WM_NCACTIVATE, 0, 0);
}

void TCaptionButton::SetVisible(bool Value) {
  if (Value == FVisible) return;
  FVisible = Value;
  OwnerForm->SendMessage(WM_NCACTIVATE, 0, 0);
}

QRect TCaptionButton::ScreenRect() const {
  const TGeometry G = Geometry();
  const TRect Window = OwnerForm->GetWindowRect();
  return QRect(Window.Left + G.X, Window.Top + G.Y - 1, G.W + 3, G.H + 4);
}

void TCaptionButton::Press() {
  if (FVisible && OnClick) OnClick(this);
}

// Runs after the previous procedure has answered Message (its Result).
void TCaptionButton::HookWndProc(TMessage& Message) {
  if (!FVisible) return;
  switch (Message.Msg) {
    case WM_NCPAINT:
    case WM_NCACTIVATE:
      DrawButton(false);
      break;
    case WM_NCHITTEST: {
      // Only x decides; vertically the previous procedure's HTCAPTION is enough.
      const int X = OwnerForm->ScreenToClient(PointFromLParam(Message.LParam)).x();
      if (Message.Result == HTCAPTION && FButtonRect.Left < X && X < FButtonRect.Right) {
        if (!FPressed && FTracking) DrawButton(true);
        Message.Result = FHitTestCode;
      } else if (FPressed) {
        DrawButton(false);
      }
      break;
    }
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK:
      if (Message.WParam == FHitTestCode) {
        if (!FPressed) DrawButton(true);
        if (!FTracking) {
          FTracking = true;
          OwnerForm->SetCapture();
        }
      } else {
        if (FPressed) DrawButton(false);
        if (FTracking) {
          FTracking = false;
          OwnerForm->ReleaseCapture();
        }
      }
      break;
    case WM_NCLBUTTONUP:
    case WM_LBUTTONUP:
      if (FTracking) {
        FTracking = false;
        OwnerForm->ReleaseCapture();
        if (FPressed && OnClick) {
          // The handler may end the button, and its OnClick with it.
          const QPointer<TCaptionButton> Alive(this);
          const TNotifyEvent Handler = OnClick;
          Handler(this);
          if (!Alive) return;
        }
      }
      if (FPressed) DrawButton(false);
      break;
    case WM_CLOSE:
    case WM_DESTROY:
      FOwnerClosing = true;
      break;
  }
}

TCaptionButton::TGeometry TCaptionButton::Geometry() const {
  const TRect Window = OwnerForm->GetWindowRect();
  TGeometry G{};
  const TStyleMetrics& Style = StyleMetrics[OwnerForm->BorderStyle()];
  G.Y = GetSystemMetrics(Style.Frame) + Style.Gap;
  G.W = GetSystemMetrics(Style.Small ? SM_CXSMSIZE : SM_CXSIZE) - 5;
  G.H = GetSystemMetrics(Style.Small ? SM_CYSMCAPTION : SM_CYCAPTION) - 8;
  // The vertical inset stands for the horizontal one too.
  G.X = (Window.Right - Window.Left) - FRightMargin - G.Y;
  return G;
}

void TCaptionButton::DrawButton(bool APressed) {
  FPressed = APressed;
  if (!FVisible) return;
  QPainter* DC = OwnerForm->GetWindowDC();
  ButtonCanvas.Attach(DC);
  const TGeometry G = Geometry();
  FButtonRect.Left = G.X - G.Y;
  FButtonRect.Right = FButtonRect.Left + G.W + 3;
  int D = 1;
  if (APressed) {
    DrawSunkenFrame(G);
    D = 2;
  } else {
    DrawRaisedFrame(G);
  }
  ButtonCanvas.StretchBlt(QRect(G.X + D, G.Y + D, G.W, G.H), FGlyph);
  ButtonCanvas.Detach();
  OwnerForm->ReleaseDC(DC);
}

void TCaptionButton::DrawRaisedFrame(const TGeometry& G) {
  const auto [X, Y, W, H] = G;
  Stroke(ButtonCanvas, GetSysColor(COLOR_BTNHIGHLIGHT), {{X, Y + H + 1}, {X, Y}, {X + W + 3, Y}});
  Stroke(ButtonCanvas, QColor(0, 0, 0),
         {{X, Y + H + 2}, {X + W + 2, Y + H + 2}, {X + W + 2, Y - 1}});
  Stroke(ButtonCanvas, QColor(128, 128, 128),
         {{X + W + 1, Y + 1}, {X + W + 1, Y + H + 1}, {X, Y + H + 1}});
}

void TCaptionButton::DrawSunkenFrame(const TGeometry& G) {
  const auto [X, Y, W, H] = G;
  Stroke(ButtonCanvas, QColor(0, 0, 0), {{X, Y + H + 1}, {X, Y}, {X + W + 3, Y}});
  Stroke(ButtonCanvas, QColor(255, 255, 255),
         {{X, Y + H + 2}, {X + W + 2, Y + H + 2}, {X + W + 2, Y - 1}});
  Stroke(ButtonCanvas, QColor(128, 128, 128), {{X + W, Y + 1}, {X + 1, Y + 1}, {X + 1, Y + H + 1}});
  Stroke(ButtonCanvas, QColor(192, 192, 192),
         {{X + W + 1, Y + 1}, {X + W + 1, Y + H + 1}, {X, Y + H + 1}});
}

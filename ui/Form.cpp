#include "ui/Form.h"

#include <QEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QMouseEvent>
#include <QPalette>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <utility>

#include "ui/FormAccessible.h"

namespace {

// The caption bar's metrics in logical pixels; a high-DPI screen scales them as it scales
// everything else.
constexpr int Frame = 4;
constexpr int Caption = 19;  // the caption's 18 rows and the line below them
constexpr int CaptionButton = 18;
constexpr int Border = 1;
constexpr int SmallCaption = 16;
constexpr int SmallCaptionButton = 13;

// One logical pixel wide, the ends included.
void HLine(QPainter& DC, int X0, int X1, int Y, const QColor& Colour) {
  DC.fillRect(QRect(QPoint(X0, Y), QPoint(X1, Y)), Colour);
}
void VLine(QPainter& DC, int X, int Y0, int Y1, const QColor& Colour) {
  DC.fillRect(QRect(QPoint(X, Y0), QPoint(X, Y1)), Colour);
}

// A raised or sunken 3D edge just inside R.
void Edge(QPainter& DC, const QRect& R, bool Sunken) {
  const QColor Shadow = GetSysColor(COLOR_BTNSHADOW);
  const QColor DarkShadow = GetSysColor(COLOR_3DDKSHADOW);
  const QColor TopLeft = Sunken ? DarkShadow : GetSysColor(COLOR_BTNHIGHLIGHT);
  const QColor BottomRight = Sunken ? GetSysColor(COLOR_BTNHIGHLIGHT) : DarkShadow;
  HLine(DC, R.left(), R.right(), R.top(), TopLeft);
  VLine(DC, R.left(), R.top(), R.bottom(), TopLeft);
  HLine(DC, R.left(), R.right(), R.bottom(), BottomRight);
  VLine(DC, R.right(), R.top(), R.bottom(), BottomRight);
  const QRect Inner = R.adjusted(1, 1, -1, -1);
  if (Sunken) {
    HLine(DC, Inner.left(), Inner.right(), Inner.top(), Shadow);
    VLine(DC, Inner.left(), Inner.top(), Inner.bottom(), Shadow);
  } else {
    HLine(DC, Inner.left(), Inner.right(), Inner.bottom(), Shadow);
    VLine(DC, Inner.right(), Inner.top(), Inner.bottom(), Shadow);
  }
}

double Luminance(const QColor& Colour) {
  const auto Channel = [](double C) {
    return C <= 0.03928 ? C / 12.92 : std::pow((C + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * Channel(Colour.redF()) + 0.7152 * Channel(Colour.greenF()) +
         0.0722 * Channel(Colour.blueF());
}

// The caption's face Face, darkened (under a light text) or lightened (under a dark one) until
// Text on it reads at WCAG's 4.5:1 at least: a palette's highlight is made for a selection's
// larger text, not for a caption's small bold title.
QColor CaptionFace(QColor Face, const QColor& Text) {
  const double TextLight = Luminance(Text);
  for (int Step = 0; Step < 20; ++Step) {
    const double Light = Luminance(Face);
    if ((std::max(Light, TextLight) + 0.05) / (std::min(Light, TextLight) + 0.05) >= 4.5) break;
    Face = TextLight > Light ? Face.darker(110) : Face.lighter(110);
  }
  return Face;
}

}  // namespace

int GetSystemMetrics(int Index) {
  switch (Index) {
    case SM_CYCAPTION:
      return Caption;
    case SM_CYBORDER:
      return Border;
    case SM_CXSIZE:
      return CaptionButton;
    case SM_CYFRAME:
      return Frame;
    case SM_CYSMCAPTION:
      return SmallCaption;
    case SM_CXSMSIZE:
      return SmallCaptionButton;
  }
  return 0;
}

// The desktop's palette stands in for the system colours: a face, its text and its 3D edges
// from the button roles, the active caption from the highlight roles, an inactive one from
// those of the inactive group. Where that group's highlight is the active one (Fusion's, GTK's
// and qt6ct's palettes), an inactive caption takes the window's face and text instead, so that
// the two still differ.
QColor GetSysColor(int Index) {
  const QPalette Palette = QGuiApplication::palette();
  const bool InactiveDiffers = Palette.color(QPalette::Inactive, QPalette::Highlight) !=
                               Palette.color(QPalette::Active, QPalette::Highlight);
  switch (Index) {
    case COLOR_ACTIVECAPTION:
      return CaptionFace(Palette.color(QPalette::Active, QPalette::Highlight),
                         Palette.color(QPalette::Active, QPalette::HighlightedText));
    case COLOR_CAPTIONTEXT:
      return Palette.color(QPalette::Active, QPalette::HighlightedText);
    case COLOR_INACTIVECAPTION:
      return InactiveDiffers
                 ? CaptionFace(Palette.color(QPalette::Inactive, QPalette::Highlight),
                               Palette.color(QPalette::Inactive, QPalette::HighlightedText))
                 : Palette.color(QPalette::Inactive, QPalette::Window);
    case COLOR_INACTIVECAPTIONTEXT:
      return Palette.color(QPalette::Inactive,
                           InactiveDiffers ? QPalette::HighlightedText : QPalette::WindowText);
    case COLOR_BTNSHADOW:
      return Palette.color(QPalette::Dark);
    case COLOR_3DDKSHADOW:
      return Palette.color(QPalette::Shadow);
    case COLOR_BTNTEXT:
      return Palette.color(QPalette::ButtonText);
    case COLOR_BTNHIGHLIGHT:
      return Palette.color(QPalette::Light);
  }
  return Palette.color(QPalette::Button);
}

LPARAM MakeLParam(QPoint Point) {
  return LPARAM(quint16(Point.x()) | quint32(quint16(Point.y())) << 16);
}

QPoint PointFromLParam(LPARAM LParam) {
  return QPoint(qint16(LParam & 0xFFFF), qint16((LParam >> 16) & 0xFFFF));
}

// The first procedure: the form's own handling.
class TForm::TDefaultProc : public TWindowProc {
 public:
  LRESULT Call(TForm& Window, unsigned Msg, WPARAM WParam, LPARAM LParam) override {
    return Window.DefWindowProc(Msg, WParam, LParam);
  }
};

// The minimise and close buttons, as screen readers reach them.
class TForm::TSysButton : public TCaptionControl {
 public:
  TSysButton(TForm* Owner, LRESULT Code, const QString& Name)
      : TCaptionControl(Owner), Form(Owner), Code(Code) {
    SetAccessibleName(Name);
  }
  QRect ScreenRect() const override {
    return Form->SysButtonRect(Code).translated(Form->geometry().topLeft());
  }
  bool Shown() const override { return true; }
  void Press() override { Form->SysCommand(Code); }

 private:
  TForm* Form;
  LRESULT Code;
};

TCaptionControl::TCaptionControl(TForm* Owner) : QObject(Owner) {}

TForm::TForm()
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint),
      Client(new QWidget(this)),
      WndProc(std::make_shared<TDefaultProc>()) {
  InstallFormAccessibility();
  setAttribute(Qt::WA_OpaquePaintEvent);
  Client->setAutoFillBackground(true);  // the palette's face
  new TSysButton(this, HTMINBUTTON, tr("Minimize"));
  new TSysButton(this, HTCLOSE, tr("Close"));
  SetClientSize(QSize(0, 0));
}

TForm::~TForm() {
  SendMessage(WM_DESTROY);
  while (QWidget* Control = findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
    delete Control;
  while (!children().isEmpty()) delete children().constFirst();
}

QSize TForm::ClientSize() const {
  return Client->size();
}

void TForm::SetClientSize(QSize Size) {
  const QPoint Origin = ClientOrigin();
  setFixedSize(Size.width() + 2 * Frame, Origin.y() + Size.height() + Frame);
  Client->setGeometry(QRect(Origin, Size));
  NewSurface();
  SendMessage(WM_NCPAINT);
}

void TForm::PlaceOnScreen(const QRect& Available) {
  const QSize Whole(ClientSize().width() + 2 * Frame,
                    ClientOrigin().y() + ClientSize().height() + Frame);
  const QSize Fitted = Whole.boundedTo(Available.size());
  if (Fitted != size()) {
    setFixedSize(Fitted);
    NewSurface();
    SendMessage(WM_NCPAINT);
  }
  move(Available.topLeft() + QPoint((Available.width() - Fitted.width()) / 2,
                                    (Available.height() - Fitted.height()) / 2));
}

QPoint TForm::ClientOrigin() {
  return QPoint(Frame, Frame + Caption);
}

TWndProc TForm::SetWindowProc(TWndProc Proc) {
  return std::exchange(WndProc, std::move(Proc));
}

LRESULT TForm::CallWindowProc(TWndProc Proc, unsigned Msg, WPARAM WParam, LPARAM LParam) {
  return Proc->Call(*this, Msg, WParam, LParam);
}

LRESULT TForm::SendMessage(unsigned Msg, WPARAM WParam, LPARAM LParam) {
  // A copy: the procedure stays alive through its call even when it is replaced meanwhile.
  return CallWindowProc(WndProc, Msg, WParam, LParam);
}

LRESULT TForm::DefWindowProc(unsigned Msg, WPARAM WParam, LPARAM LParam) {
  switch (Msg) {
    case WM_NCHITTEST:
      return HitTest(PointFromLParam(LParam));
    case WM_NCPAINT:
      PaintCaption();
      return 0;
    case WM_NCACTIVATE:
      FCaptionActive = WParam != 0;
      PaintCaption();
      return 1;
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK:
      if (WParam == HTMINBUTTON || WParam == HTCLOSE) PressSysButton(LRESULT(WParam));
      // A double click on the caption would maximise a window that can be resized.
      if (Msg == WM_NCLBUTTONDOWN && WParam == HTCAPTION) StartDrag(PointFromLParam(LParam));
      return 0;
    case WM_NCLBUTTONUP:
      ReleaseLeftButton(PointFromLParam(LParam));
      return 0;
    case WM_LBUTTONUP:
      ReleaseLeftButton(PointFromLParam(LParam) + geometry().topLeft() + ClientOrigin());
      return 0;
  }
  return 0;
}

TRect TForm::GetWindowRect() const {
  const QRect R = geometry();
  return TRect{R.left(), R.top(), R.left() + R.width(), R.top() + R.height()};
}

QPoint TForm::ScreenToClient(QPoint Screen) const {
  return Screen - geometry().topLeft() - ClientOrigin();
}

// The platform's grab exists only for a window that has been shown.
void TForm::SetCapture() {
  Captured = true;
  if (windowHandle()) windowHandle()->setMouseGrabEnabled(true);
}

void TForm::ReleaseCapture() {
  Captured = false;
  if (windowHandle()) windowHandle()->setMouseGrabEnabled(false);
}

QPainter* TForm::GetWindowDC() {
  Q_ASSERT(!WindowDC.isActive());
  WindowDC.begin(&Surface);
  return &WindowDC;
}

void TForm::ReleaseDC(QPainter* DC) {
  DC->end();
  update(QRegion(rect()) - Client->geometry());
}

bool TForm::event(QEvent* Event) {
  switch (Event->type()) {
    case QEvent::WinIdChange:
      // Mouse input is taken where it enters the window (made at the first show), before any
      // control sees it.
      if (windowHandle()) windowHandle()->installEventFilter(this);
      break;
    case QEvent::WindowActivate:
      SendMessage(WM_NCACTIVATE, 1);
      break;
    case QEvent::WindowDeactivate:
      SendMessage(WM_NCACTIVATE, 0);
      break;
    case QEvent::WindowTitleChange:
    case QEvent::WindowIconChange:
      SendMessage(WM_NCPAINT);
      break;
    case QEvent::Close:
      SendMessage(WM_CLOSE);
      break;
    case QEvent::Resize:
      // Sized by someone else (the window system does not always keep to the fixed size): back
      // to the form's own size.
      if (size() != minimumSize()) resize(minimumSize());
      break;
    default:
      break;
  }
  return QWidget::event(Event);
}

bool TForm::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched != windowHandle()) return false;
  switch (Event->type()) {
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease:
      return MouseMessage(static_cast<QMouseEvent*>(Event));
    default:
      return false;
  }
}

void TForm::paintEvent(QPaintEvent*) {
  // Moved to a screen of another pixel ratio: the caption is drawn anew at the new one.
  if (Surface.devicePixelRatio() != devicePixelRatioF()) {
    NewSurface();
    SendMessage(WM_NCPAINT);
  }
  QPainter(this).drawImage(0, 0, Surface);
}

// Every mouse event is hit-tested, as every pointer message is. What happens on the non-client
// area, or while the form has the capture, becomes the form's messages and reaches no control;
// the rest goes on to the controls. Returns whether the event was taken.
bool TForm::MouseMessage(QMouseEvent* Event) {
  const QPoint Screen = Event->globalPosition().toPoint();
  // No button held: any press has ended, even one whose release never reached the form (the
  // window was hidden or minimised meanwhile, the window manager took it). Nothing acts on it.
  if (Event->buttons() == Qt::NoButton && Event->type() == QEvent::MouseMove) {
    NonClientPress = false;
    if (Captured || Dragging || SysButtonDown != HTNOWHERE) EndPress();
  }
  if (Dragging && Event->type() == QEvent::MouseMove) move(Screen - DragOffset);
  const LRESULT Code = SendMessage(WM_NCHITTEST, 0, MakeLParam(Screen));
  const bool Left = Event->button() == Qt::LeftButton;
  switch (Event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
      if (Captured) return true;
      if (Code == HTCLIENT) return false;
      if (Left) {
        NonClientPress = true;
        const unsigned Msg =
            Event->type() == QEvent::MouseButtonPress ? WM_NCLBUTTONDOWN : WM_NCLBUTTONDBLCLK;
        SendMessage(Msg, WPARAM(Code), MakeLParam(Screen));
      }
      return true;
    case QEvent::MouseButtonRelease: {
      const bool Taken = Captured || NonClientPress;
      if (!Left || !Taken) return Taken;
      NonClientPress = false;
      if (Captured || Code == HTCLIENT) {
        SendMessage(WM_LBUTTONUP, 0, MakeLParam(ScreenToClient(Screen)));
      } else {
        SendMessage(WM_NCLBUTTONUP, WPARAM(Code), MakeLParam(Screen));
      }
      return true;
    }
    default:
      return Captured || NonClientPress || (Code != HTCLIENT && Event->buttons() == Qt::NoButton);
  }
}

LRESULT TForm::HitTest(QPoint Screen) const {
  const QPoint At = Screen - geometry().topLeft();
  if (!rect().contains(At)) return HTNOWHERE;
  if (Client->geometry().contains(At)) return HTCLIENT;
  for (LRESULT Code : {HTMINBUTTON, HTCLOSE}) {
    if (SysButtonRect(Code).contains(At)) return Code;
  }
  return CaptionRect().contains(At) ? HTCAPTION : HTBORDER;
}

QRect TForm::CaptionRect() const {
  return QRect(Frame, Frame, width() - 2 * Frame, Caption);
}

// The system buttons stand at the caption's right end, 2 pixels apart, the close button 2
// pixels from the frame.
QRect TForm::SysButtonRect(LRESULT Code) const {
  const QSize Size(CaptionButton - 2, Caption - 5);
  const int CloseLeft = width() - Frame - 2 - Size.width();
  const int Left = Code == HTCLOSE ? CloseLeft : CloseLeft - 2 - Size.width();
  return QRect(QPoint(Left, Frame + 2), Size);
}

void TForm::NewSurface() {
  const qreal Ratio = devicePixelRatioF();
  Surface = QImage(size() * Ratio, QImage::Format_RGB32);
  Surface.setDevicePixelRatio(Ratio);
  Surface.fill(GetSysColor(COLOR_BTNFACE));
}

// The frame and the caption with the icon, the title and the system buttons, drawn active or
// inactive as the last WM_NCACTIVATE said.
void TForm::PaintCaption() {
  QPainter& DC = *GetWindowDC();
  const QRect Outer = rect();
  DC.fillRect(Outer, GetSysColor(COLOR_BTNFACE));
  Edge(DC, Outer, false);
  const QRect Bar = CaptionRect().adjusted(0, 0, 0, -1);
  DC.fillRect(Bar, GetSysColor(FCaptionActive ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION));
  const QRect Icon(Bar.left() + 2, Bar.top() + 1, 16, 16);
  windowIcon().paint(&DC, Icon);
  QFont Font = font();
  Font.setBold(true);
  Font.setPixelSize(11);
  DC.setFont(Font);
  DC.setPen(GetSysColor(FCaptionActive ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
  const QRect Title(QPoint(Icon.right() + 4, Bar.top()),
                    QPoint(SysButtonRect(HTMINBUTTON).left() - 4, Bar.bottom()));
  DC.drawText(Title, Qt::AlignLeft | Qt::AlignVCenter,
              DC.fontMetrics().elidedText(windowTitle(), Qt::ElideRight, Title.width()));
  for (LRESULT Code : {HTMINBUTTON, HTCLOSE}) PaintSysButton(DC, Code, SysButtonDown == Code);
  ReleaseDC(&DC);
}

void TForm::PaintSysButton(QPainter& DC, LRESULT Code, bool Down) {
  const QRect R = SysButtonRect(Code);
  DC.fillRect(R, GetSysColor(COLOR_BTNFACE));
  Edge(DC, R, Down);
  const QPoint Mark = R.topLeft() + QPoint(4, 3) + (Down ? QPoint(1, 1) : QPoint());
  const QColor Text = GetSysColor(COLOR_BTNTEXT);
  if (Code == HTMINBUTTON) {
    DC.fillRect(QRect(Mark + QPoint(0, 6), QSize(6, 2)), Text);
    return;
  }
  for (int I = 0; I < 7; ++I) {
    DC.fillRect(QRect(Mark + QPoint(I, I), QSize(2, 1)), Text);
    DC.fillRect(QRect(Mark + QPoint(6 - I, I), QSize(2, 1)), Text);
  }
}

// A system button is pressed: it is drawn down and acts when the button is released over it.
void TForm::PressSysButton(LRESULT Code) {
  SysButtonDown = Code;
  QPainter* DC = GetWindowDC();
  PaintSysButton(*DC, Code, true);
  ReleaseDC(DC);
  SetCapture();
}

void TForm::ReleaseLeftButton(QPoint Screen) {
  const LRESULT Code = SysButtonDown;
  if (!Dragging && Code == HTNOWHERE) return;
  EndPress();
  if (Code != HTNOWHERE && HitTest(Screen) == Code) SysCommand(Code);
}

// The end of a caption drag or of a system button's press: the button drawn up, the capture
// released.
void TForm::EndPress() {
  Dragging = false;
  if (SysButtonDown != HTNOWHERE) {
    QPainter* DC = GetWindowDC();
    PaintSysButton(*DC, std::exchange(SysButtonDown, HTNOWHERE), false);
    ReleaseDC(DC);
  }
  ReleaseCapture();
}

void TForm::SysCommand(LRESULT Code) {
  if (Code == HTMINBUTTON) {
    showMinimized();
  } else {
    close();
  }
}

// The window manager moves the window where it can (X11 window managers, Wayland); elsewhere
// the window follows the pointer until the button is released.
void TForm::StartDrag(QPoint Screen) {
  if (windowHandle() && windowHandle()->startSystemMove()) return;
  Dragging = true;
  DragOffset = Screen - geometry().topLeft();
  SetCapture();
}

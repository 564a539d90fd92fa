#pragma once
// TForm: a frameless top-level window that draws its own frame and caption bar (the icon, the
// title, a minimise and a close button) and delivers its hit tests, non-client mouse input and
// caption paints as Windows messages through a replaceable message procedure, so that a
// component can hook the procedure as it would hook a window procedure (TCaptionButton does).

#include "ui/Messages.h"

#include <QImage>
#include <QObject>
#include <QPainter>
#include <QWidget>

#include <memory>

class QMouseEvent;
class TForm;

using WPARAM = quintptr;
using LPARAM = qintptr;
using LRESULT = qintptr;

// The answers of the default procedure to WM_NCHITTEST.
enum : LRESULT {
  HTNOWHERE = 0,
  HTCLIENT = 1,
  HTCAPTION = 2,
  HTMINBUTTON = 8,
  HTBORDER = 18,
  HTCLOSE = 20,
};

// The caption bar's metrics, in logical pixels, by the indices of GetSystemMetrics; 0 for any
// other index.
enum : int {
  SM_CYCAPTION = 4,
  SM_CYBORDER = 6,
  SM_CXSIZE = 30,
  SM_CYFRAME = 33,
  SM_CYSMCAPTION = 51,
  SM_CXSMSIZE = 52,
};
int GetSystemMetrics(int Index);

// The system colours, from the desktop's palette (see GetSysColor).
enum : int {
  COLOR_ACTIVECAPTION = 2,
  COLOR_INACTIVECAPTION = 3,
  COLOR_CAPTIONTEXT = 9,
  COLOR_BTNFACE = 15,
  COLOR_BTNSHADOW = 16,
  COLOR_BTNTEXT = 18,
  COLOR_INACTIVECAPTIONTEXT = 19,
  COLOR_BTNHIGHLIGHT = 20,
  COLOR_3DDKSHADOW = 21,
};
QColor GetSysColor(int Index);

enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };

// A rectangle as the platform gives it: Right and Bottom lie just outside.
struct TRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
};

// A point in a mouse message's lParam: x in the low 16 bits, y in the next 16, both signed.
LPARAM MakeLParam(QPoint Point);
QPoint PointFromLParam(LPARAM LParam);

// A message procedure: the form calls the current one with each of its messages. A hook keeps
// the procedure it replaced and passes messages on with TForm::CallWindowProc.
class TWindowProc {
 public:
  virtual ~TWindowProc() = default;
  virtual LRESULT Call(TForm& Window, unsigned Msg, WPARAM WParam, LPARAM LParam) = 0;
};
using TWndProc = std::shared_ptr<TWindowProc>;

// A button drawn in the caption, as screen readers and tests see it: a push button with a name,
// a place on the screen and the action "Press". The form lists those that are its children.
class TCaptionControl : public QObject {
  Q_OBJECT
 public:
  explicit TCaptionControl(TForm* Owner);

  QString AccessibleName() const { return FAccessibleName; }
  void SetAccessibleName(const QString& Value) { FAccessibleName = Value; }
  // Where the button is drawn, in screen coordinates.
  virtual QRect ScreenRect() const = 0;
  virtual bool Shown() const = 0;
  // What "Press" does: what a click on the button does.
  virtual void Press() = 0;

 private:
  QString FAccessibleName;
};

class TForm : public QWidget {
  Q_OBJECT
 public:
  // The client area is empty until SetClientSize. The window system's window is made at the
  // first show: made earlier, Qt 6.4 may never learn where a window manager placed it.
  TForm();
  // Sends WM_DESTROY, then destroys the controls and then the other children (the components)
  // while the form is still whole.
  ~TForm() override;

  // Controls go on the client area, placed in client coordinates. The form's outer size follows
  // the client size; nothing else resizes it but PlaceOnScreen.
  QWidget* ClientArea() const { return Client; }
  QSize ClientSize() const;
  void SetClientSize(QSize Size);
  // The client area's top-left corner in window coordinates.
  static QPoint ClientOrigin();
  // Puts the form on the screen's available area Available, centred. A form larger than the area
  // is cut to its size (the client area clipped at its right and bottom), so that the whole
  // caption bar with its buttons stays on the screen; a later SetClientSize sizes it anew.
  void PlaceOnScreen(const QRect& Available);
  // The style components read for their place in the caption; the form draws the same frame
  // and caption for every style.
  TFormBorderStyle BorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TFormBorderStyle Value) { FBorderStyle = Value; }
  // The caption is drawn active (WM_NCACTIVATE's last wParam).
  bool CaptionActive() const { return FCaptionActive; }

  // The current message procedure, and its replacement, which returns the previous one.
  TWndProc GetWindowProc() const { return WndProc; }
  TWndProc SetWindowProc(TWndProc Proc);
  LRESULT CallWindowProc(TWndProc Proc, unsigned Msg, WPARAM WParam, LPARAM LParam);
  // Through the current procedure.
  LRESULT SendMessage(unsigned Msg, WPARAM WParam = 0, LPARAM LParam = 0);
  // The form's own handling: what the first procedure does.
  LRESULT DefWindowProc(unsigned Msg, WPARAM WParam, LPARAM LParam);

  // Screen coordinates are Qt's logical global coordinates.
  TRect GetWindowRect() const;
  QPoint ScreenToClient(QPoint Screen) const;
  // While captured, every pointer move is hit-tested and the left button's release comes as
  // WM_LBUTTONUP, wherever the pointer is. A capture lasts while the left button is held: a move
  // with no button held ends it, as the release the form did not see would have.
  void SetCapture();
  void ReleaseCapture();
  bool HasCapture() const { return Captured; }
  // A painter on the window's non-client surface, in window coordinates; what is drawn stays
  // until the next caption paint. One at a time: ReleaseDC ends it and shows the drawing.
  QPainter* GetWindowDC();
  void ReleaseDC(QPainter* DC);

 protected:
  bool event(QEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void paintEvent(QPaintEvent* Event) override;

 private:
  class TDefaultProc;
  class TSysButton;

  bool MouseMessage(QMouseEvent* Event);
  LRESULT HitTest(QPoint Screen) const;
  QRect CaptionRect() const;
  QRect SysButtonRect(LRESULT Code) const;
  void NewSurface();
  void PaintCaption();
  void PaintSysButton(QPainter& DC, LRESULT Code, bool Down);
  void PressSysButton(LRESULT Code);
  void ReleaseLeftButton(QPoint Screen);
  void EndPress();
  void SysCommand(LRESULT Code);
  void StartDrag(QPoint Screen);

  QWidget* Client;
  TWndProc WndProc;
  TFormBorderStyle FBorderStyle = bsSingle;
  bool FCaptionActive = false;
  bool Captured = false;
  // The left button went down on the non-client area: its moves and release are the form's.
  bool NonClientPress = false;
  // The system button pressed and not yet released (HTMINBUTTON, HTCLOSE) or HTNOWHERE.
  LRESULT SysButtonDown = HTNOWHERE;
  // A caption drag where the window manager moves no window: the form follows the pointer.
  bool Dragging = false;
  QPoint DragOffset;
  QImage Surface;
  QPainter WindowDC;
};

#pragma once
// TCaptionButton: one more push button in the caption of the form that owns it. It hooks the
// form's message procedure: every message goes to the previous procedure first; then the hook
// draws the button on the caption, answers hit tests over it with its own code, follows a press
// of the left button on it and fires OnClick when the press ends with the button drawn pressed.

#include <QImage>

#include <functional>
#include <memory>

#include "ui/Canvas.h"
#include "ui/Form.h"

class TCaptionButton : public TCaptionControl {
 public:
  using TNotifyEvent = std::function<void(QObject* Sender)>;

  // Hooks AOwner's procedure; AOwner also owns the button.
  explicit TCaptionButton(TForm* AOwner);
  // Takes the hook out and the button off the caption, unless the owner was closing
  // (OwnerClosing): then the owner is left alone and the hook only passes messages on.
  ~TCaptionButton() override;

  // Each write repaints the caption (WM_NCACTIVATE 0, 0) when it changes something.
  const QImage& Glyph() const { return FGlyph; }
  void SetGlyph(const QImage& Value);
  qint32 RightMargin() const { return FRightMargin; }
  void SetRightMargin(qint32 Value);
  bool Visible() const { return FVisible; }
  void SetVisible(bool Value);
  // Fired with this button as Sender.
  TNotifyEvent OnClick;

  // The press machine and the place of the last paint, as the hook keeps them. ButtonRect's
  // Left and Right are in the owner's client coordinates, as the hit test compares them.
  bool Pressed() const { return FPressed; }
  bool Tracking() const { return FTracking; }
  bool OwnerClosing() const { return FOwnerClosing; }
  quint16 HitTestCode() const { return FHitTestCode; }
  TRect ButtonRect() const { return FButtonRect; }

  QRect ScreenRect() const override;
  bool Shown() const override { return FVisible; }
  void Press() override;

 private:
  class THook;
  struct TMessage {
    unsigned Msg;
    WPARAM WParam;
    LPARAM LParam;
    LRESULT Result;
  };
  // In window coordinates: the frame's top-left corner (x, y) and the face's size (w, h).
  struct TGeometry {
    int X;
    int Y;
    int W;
    int H;
  };

  void HookWndProc(TMessage& Message);
  void DrawButton(bool APressed);
  void DrawRaisedFrame(const TGeometry& G);
  void DrawSunkenFrame(const TGeometry& G);
  TGeometry Geometry() const;
  void Unhook();

  TCanvas ButtonCanvas;
  TForm* OwnerForm;
  std::shared_ptr<THook> Hook;
  qint32 FRightMargin = 0;
  QImage FGlyph;
  bool FVisible = true;
  TRect FButtonRect;
  bool FPressed = false;
  bool FTracking = false;
  bool FOwnerClosing = false;
  quint16 FHitTestCode;
};

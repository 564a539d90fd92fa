#pragma once
// TCanvas: the drawing calls a component makes on a device context it was given: a 1-pixel solid
// pen with move-to and line-to, and a stretched copy of a picture. Coordinates are the logical
// pixels of the painter it is attached to.

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>

class QPainter;

class TCanvas {
 public:
  // The painter drawn on until Detach; none before.
  void Attach(QPainter* DC) { Handle = DC; }
  void Detach() { Handle = nullptr; }

  void SetPenColor(const QColor& Colour) { PenColour = Colour; }
  void MoveTo(int X, int Y) { PenPos = QPoint(X, Y); }
  // A horizontal or vertical line from the pen's position to (X, Y), which is not painted; the
  // pen moves there.
  void LineTo(int X, int Y);
  // The whole of Source, stretched or shrunk to Dest, each pixel taken from the nearest one.
  void StretchBlt(const QRect& Dest, const QImage& Source);

 private:
  QPainter* Handle = nullptr;
  QColor PenColour = Qt::black;
  QPoint PenPos;
};

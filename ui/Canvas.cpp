#include "ui/Canvas.h"

#include <QPainter>

void TCanvas::LineTo(int X, int Y) {
  Q_ASSERT(X == PenPos.x() || Y == PenPos.y());
  const QPoint End(X, Y);
  if (End != PenPos) {
    // The last painted pixel is one step back from the end towards the start.
    const QPoint Step((X > PenPos.x()) - (X < PenPos.x()), (Y > PenPos.y()) - (Y < PenPos.y()));
    const QPoint Last = End - Step;
    // QRect::normalized would drop both ends of a line drawn up or left.
    const QPoint TopLeft(qMin(PenPos.x(), Last.x()), qMin(PenPos.y(), Last.y()));
    const QPoint BottomRight(qMax(PenPos.x(), Last.x()), qMax(PenPos.y(), Last.y()));
    Handle->fillRect(QRect(TopLeft, BottomRight), PenColour);
  }
  PenPos = End;
}

void TCanvas::StretchBlt(const QRect& Dest, const QImage& Source) {
  // Without QPainter::SmoothPixmapTransform, as a window DC's painter starts.
  Handle->drawImage(Dest, Source);
}

/*
 * Paints a fixed picture, letter by letter, from a table of strings into a 32-bit image without
 * transparency.
 */
#include "ui/TrayGlyph.h"

#include <QColor>

QImage TrayGlyph() {
  // One letter a pixel: K black, G dark grey, S silver, C cyan, W white.
  static const char* const Rows[] = {
      "SSSSSSSSSSSSSSS", "KKKKKKKKKKKKKKK", "GSSSSSSSSSSSSSS", "GSSSSSSSSSSSSSS",
      "GSSSSSSSSSSSSSS", "GSSSSSSSSCWCWCS", "GSSSSSSSSWCWCWS", "GSSSSSSSSCWCWCS",
      "GSSSSSSSSWCWCWS", "GSSSSSSSSCWCWCS", "KKKKKKKKKKKKKKK", "SSSSSSSSSSSSSSS",
  };
  // The loops take their bounds from this size, so it must match Rows: 12 strings of 15 letters.
  QImage Glyph(15, 12, QImage::Format_RGB32);
  for (int Y = 0; Y < Glyph.height(); ++Y) {
    for (int X = 0; X < Glyph.width(); ++X) {
      // Silver is the default, so S needs no case of its own.
      QRgb Colour = qRgb(192, 192, 192);
      switch (Rows[Y][X]) {
        case 'K':
          Colour = qRgb(0, 0, 0);
          break;
        case 'G':
          Colour = qRgb(128, 128, 128);
          break;
        case 'C':
          Colour = qRgb(0, 255, 255);
          break;
        case 'W':
          Colour = qRgb(255, 255, 255);
          break;
      }
      Glyph.setPixel(X, Y, Colour);
    }
  }
  return Glyph;
}

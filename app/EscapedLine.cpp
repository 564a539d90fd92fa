/*
 * Escapes byte by byte; backslashes are doubled so that a literal \n in the text stays distinct
 * from an escaped line feed.
 */
#include "app/EscapedLine.h"

QByteArray EscapedLine(const QByteArray& Text) {
  QByteArray Escaped;
  for (const char Character : Text) {
    switch (Character) {
      case '\\':
        Escaped += "\\\\";
        break;
      case '\t':
        Escaped += "\\t";
        break;
      case '\n':
        Escaped += "\\n";
        break;
      case '\r':
        Escaped += "\\r";
        break;
      default:
        Escaped += Character;
    }
  }
  return Escaped;
}

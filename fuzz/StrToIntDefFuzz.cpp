// StrToIntDef on any text, against the grammar its header gives. The first byte chooses how the
// rest becomes text: even, one character per byte (Latin-1); odd, UTF-16 in host order.
#include "fuzz/FuzzCheck.h"
#include "platform/SysUtils.h"

#include <QRegularExpression>

#include <charconv>
#include <cstring>
#include <optional>
#include <string>

namespace {

// Blanks, a sign, then decimal digits, or hexadecimal digits after "$", "x", "X", "0x" or "0X".
std::optional<qint32> Expected(const QString& Text) {
  static const QRegularExpression Grammar(QRegularExpression::anchoredPattern(
      QStringLiteral(" *([+-]?)(?:(\\$|[xX]|0[xX])([0-9A-Fa-f]+)|([0-9]+))")));
  const QRegularExpressionMatch Match = Grammar.match(Text);
  if (!Match.hasMatch()) return std::nullopt;
  const bool Negative = Match.captured(1) == u"-";
  const bool Hex = Match.hasCaptured(3);
  const std::string Digits = (Hex ? Match.captured(3) : Match.captured(4)).toStdString();
  unsigned long long Value = 0;
  const auto [End, Error] =
      std::from_chars(Digits.data(), Digits.data() + Digits.size(), Value, Hex ? 16 : 10);
  if (Error != std::errc() || End != Digits.data() + Digits.size()) return std::nullopt;
  const unsigned long long Limit = Hex ? 0xFFFFFFFFull : Negative ? 0x80000000ull : 0x7FFFFFFFull;
  if (Value > Limit) return std::nullopt;
  return qint32(Negative ? 0u - quint32(Value) : quint32(Value));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size == 0) return 0;
  QString Text;
  if (Data[0] % 2) {
    Text.resize(qsizetype((Size - 1) / 2));
    std::memcpy(Text.data(), Data + 1, size_t(Text.size()) * sizeof(QChar));
  } else {
    Text = QString::fromLatin1(reinterpret_cast<const char*>(Data + 1), qsizetype(Size - 1));
  }

  // A text either gives its number, whatever the default, or gives the default back.
  const qint32 One = StrToIntDef(Text, 1);
  const qint32 Two = StrToIntDef(Text, 2);
  const std::optional<qint32> Want = Expected(Text);
  if (!Want) {
    Require(One == 1 && Two == 2, "no number gives the default");
    return 0;
  }
  Require(One == *Want && Two == *Want, "the number of the text");
  // Its decimal and hexadecimal spellings give it back.
  Require(StrToIntDef(QString::number(*Want), ~*Want) == *Want, "decimal spelling");
  Require(StrToIntDef(u'$' + QString::number(quint32(*Want), 16), ~*Want) == *Want,
          "hexadecimal spelling");
  return 0;
}

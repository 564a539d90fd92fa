// Windows-1252 both ways. The input is taken once as bytes to decode and once as UTF-16 text (host
// order, lone surrogates and all) to encode.
#include "fuzz/FuzzCheck.h"
#include "platform/CodePage.h"

#include <cstring>

namespace {

// The character each byte stands for, from the decoder itself: the code page as a whole.
const QString& AllBytes() {
  static const QString Text = [] {
    QByteArray Bytes(256, '\0');
    for (int b = 0; b < 256; ++b) Bytes[b] = char(b);
    return FromCp1252(Bytes);
  }();
  return Text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const QString& Page = AllBytes();

  // Every byte string decodes to as many characters, none a surrogate, and encodes back whole.
  const QByteArray Bytes(reinterpret_cast<const char*>(Data), qsizetype(Size));
  const QString Decoded = FromCp1252(Bytes);
  Require(Decoded.size() == Bytes.size(), "one character per byte");
  for (qsizetype i = 0; i < Decoded.size(); ++i)
    Require(!Decoded[i].isSurrogate() && Decoded[i] == Page[uchar(Bytes[i])],
            "a byte decodes alone, never to a surrogate");
  Require(ToCp1252(Decoded) == Bytes, "bytes round trip");

  // Text encodes one byte per character (a surrogate pair is one): the byte that decodes to it
  // when the code page holds it, '?' otherwise.
  QString Text(qsizetype(Size / 2), Qt::Uninitialized);
  std::memcpy(Text.data(), Data, size_t(Text.size()) * sizeof(QChar));
  const QByteArray Encoded = ToCp1252(Text);
  qsizetype At = 0;
  bool Whole = true;
  for (qsizetype i = 0; i < Text.size(); ++i, ++At) {
    Require(At < Encoded.size(), "a byte for each character");
    const QChar c = Text[i];
    const bool Pair = c.isHighSurrogate() && i + 1 < Text.size() && Text[i + 1].isLowSurrogate();
    if (Pair) ++i;
    const bool Held = !Pair && Page.contains(c);
    Whole = Whole && Held;
    Require(Held ? Page[uchar(Encoded[At])] == c : Encoded[At] == '?',
            "a character encodes to its byte, or to '?'");
  }
  Require(At == Encoded.size(), "no byte more than characters");
  Require((FromCp1252(Encoded) == Text) == Whole, "text round trips when the code page holds it");
  return 0;
}

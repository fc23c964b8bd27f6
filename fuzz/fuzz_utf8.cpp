// The text functions over arbitrary bytes: UTF-8 decoding, UTF-16 to narrow text, the
// fused form of both, and white space collapsing.
#include <string>

#include "fuzz_common.h"
#include "xml/utf8xmlpars.h"

using namespace brevandt;

namespace {

bool IsWhite(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Well-formed UTF-8 (no surrogates, nothing above U+10FFFF, shortest forms only).
bool IsValidUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    int n;
    std::uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      n = 1, cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 2, cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 3, cp = c & 0x07;
    } else {
      return false;
    }
    if (i + static_cast<std::size_t>(n) >= s.size()) return false;
    for (int k = 1; k <= n; ++k) {
      const unsigned char t = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
      if ((t & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (t & 0x3F);
    }
    if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += static_cast<std::size_t>(n) + 1;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = brevandt::fuzz::Bytes(data, size);

  const std::u16string wide = Utf8Decode(text);
  FUZZ_CHECK(wide.size() <= 2 * text.size());
  const std::string narrow = WideToNarrow(wide);
  // The narrow text is always well-formed, whatever came in.
  FUZZ_CHECK(IsValidUtf8(narrow));
  // Well-formed text passes through unchanged.
  if (IsValidUtf8(text)) FUZZ_CHECK(narrow == text);

  std::string fused = "prefix";
  Utf8ToNarrow(text, fused);
  FUZZ_CHECK(fused == "prefix" + narrow);

  // The bytes as UTF-16 units, two at a time: an unpaired surrogate becomes one "?", so
  // decoding the narrow text gives back as many units.
  std::u16string units(size / 2, u'\0');
  for (std::size_t i = 0; i + 1 < size; i += 2)
    units[i / 2] = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
  const std::string from_units = WideToNarrow(units);
  FUZZ_CHECK(IsValidUtf8(from_units));
  FUZZ_CHECK(from_units.size() >= units.size() && from_units.size() <= 3 * units.size());
  FUZZ_CHECK(Utf8Decode(from_units).size() == units.size());

  // Collapsing: every white space character becomes a blank; packing leaves one per run.
  const std::string spread = CollapseWhitespace(text, false);
  FUZZ_CHECK(spread.size() == text.size());
  std::size_t runs = 0, whites = 0;
  for (std::size_t i = 0; i < size; ++i) {
    if (IsWhite(text[i])) {
      ++whites;
      if (i == 0 || !IsWhite(text[i - 1])) ++runs;
      FUZZ_CHECK(spread[i] == ' ');
    } else {
      FUZZ_CHECK(spread[i] == text[i]);
    }
  }
  const std::string packed = CollapseWhitespace(text, true);
  FUZZ_CHECK(packed.size() == size - whites + runs);
  FUZZ_CHECK(CollapseWhitespace(packed, true) == packed);
  FUZZ_CHECK(CollapseWhitespace(spread, true) == packed);
  return 0;
}

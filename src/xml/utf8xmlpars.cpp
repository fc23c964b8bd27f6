/*
 * Converts between UTF-8 and UTF-16, and rewrites white space and markup characters in narrow
 * text. Utf8ToNarrow runs bytes through DecodeSequence into a NarrowEncoder, which holds back a
 * high surrogate until the next unit shows whether it pairs; Utf8Decode and WideToNarrow each use
 * one half of that path. The parser's DecodeText hook takes it only when switched on for UTF-8,
 * and otherwise copies the bytes.
 */
#include "xml/utf8xmlpars.h"

#include <cstdint>

#include "util/text.h"

namespace brevandt {

namespace {

// What the marker bits of lead and trail bytes add up to, by trail count, so that one subtraction
// removes them all. For C3 A9: 0xC3 * 64 + 0xA9 = 0x3169, less 0x3080 gives 0xE9.
constexpr std::uint32_t kOffsets[6] = {0, 0x3080, 0xE2080, 0x3C82080, 0xFA082080, 0x82082080};

// A stray trail byte (0x80 to 0xBF) counts as a sequence of its own and decodes to its own value.
inline int TrailCount(unsigned char lead) {
  if (lead < 0xC0) return 0;
  if (lead < 0xE0) return 1;
  if (lead < 0xF0) return 2;
  if (lead < 0xF8) return 3;
  if (lead < 0xFC) return 4;
  return 5;
}

// Decodes the sequence at text[i], advances i, and hands one or two UTF-16 units to `emit`.
template <typename Emit>
inline void DecodeSequence(std::string_view text, std::size_t& i, Emit&& emit) {
  // Needs i < text.size(); every path moves i forward, so the callers' loops end.
  const unsigned char lead = static_cast<unsigned char>(text[i]);
  const int n = TrailCount(lead);
  if (i + static_cast<std::size_t>(n) >= text.size() && n > 0) {
    i = text.size();
    emit(0xFFFD);
    return;
  }
  // Unsigned arithmetic wraps on purpose: C0 41 gives 0x3041 - 0x3080, a huge value that ends in
  // the U+FFFD branch below.
  std::uint32_t v = 0;
  for (int k = 0; k < n; ++k) v = (v + static_cast<unsigned char>(text[i + k])) * 64u;
  v += static_cast<unsigned char>(text[i + n]);
  v -= kOffsets[n];
  i += static_cast<std::size_t>(n) + 1;
  if (v <= 0xFFFF) {
    emit(static_cast<char16_t>(v));
  } else if (v <= 0x7FFFFFFF) {
    emit(static_cast<char16_t>((0xD800 + ((v - 0x10000) >> 10)) & 0xFFFF));
    emit(static_cast<char16_t>(0xDC00 + ((v - 0x10000) & 0x3FF)));
  } else {
    emit(0xFFFD);
  }
}

inline void AppendCodePoint(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Turns a stream of UTF-16 units into UTF-8, pairing surrogates.
class NarrowEncoder {
 public:
  // Finish must follow the last Put, or a high surrogate still held is lost.
  explicit NarrowEncoder(std::string& out) : out_(out) {}
  void Put(char16_t u) {
    if (high_) {
      if (u >= 0xDC00 && u <= 0xDFFF) {
        AppendCodePoint(
            out_, 0x10000 + ((static_cast<std::uint32_t>(high_) - 0xD800) << 10) + (u - 0xDC00u));
        high_ = 0;
        return;
      }
      // The held surrogate has no partner; `u` itself is still handled below and may be held in
      // turn.
      out_.push_back('?');
      high_ = 0;
    }
    if (u >= 0xD800 && u <= 0xDBFF) {
      high_ = u;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      out_.push_back('?');
    } else {
      AppendCodePoint(out_, u);
    }
  }
  void Finish() {
    if (high_) out_.push_back('?');
    high_ = 0;
  }
  bool Pending() const { return high_ != 0; }

 private:
  std::string& out_;
  char16_t high_ = 0;
};

// Folds ASCII letters of `a` only, so `upper` must already be in capitals.
bool SameLetters(std::string_view a, std::string_view upper) {
  if (a.size() != upper.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != upper[i]) return false;
  }
  return true;
}

struct WhiteTable {
  bool v[256];
  constexpr WhiteTable() : v() { v[9] = v[10] = v[13] = v[32] = true; }
};
constexpr WhiteTable kWhiteTable;

}  // namespace

void TUtf8ToWideXMLParser::DecodeText(std::string_view text, std::string& out) {
  if (utf8_to_wide_ && SameLetters(Encoding(), "UTF-8")) {
    // Each piece gets its own encoder, so surrogate halves in separate pieces are not joined.
    Utf8ToNarrow(text, out);
  } else {
    out.append(text);
  }
}

std::string CollapseWhitespace(std::string_view text, bool pack) {
  std::string out(text);
  CollapseWhitespaceInPlace(out, pack);
  return out;
}

void AppendEscapedXml(std::string_view text, std::string& out, bool controls) {
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        // Without the cast, bytes from 0x80 up would count as controls where char is signed.
        if (controls && static_cast<unsigned char>(c) < 0x20) {
          out += "&#" + std::to_string(static_cast<unsigned char>(c)) + ";";
        } else {
          out += c;
        }
    }
  }
}

void CollapseWhitespaceInPlace(std::string& text, bool pack) {
  char* w = text.data();
  const char* p = text.data();
  const char* end = p + text.size();
  // The length stays the same here, so byte offsets into the text remain valid.
  if (!pack) {
    for (; p < end; ++p, ++w)
      if (kWhiteTable.v[static_cast<unsigned char>(*p)]) *w = ' ';
    return;
  }
  // The writer never gets ahead of the reader.
  bool in_run = false;
  for (; p < end; ++p) {
    if (kWhiteTable.v[static_cast<unsigned char>(*p)]) {
      if (!in_run) *w++ = ' ';
      in_run = true;
    } else {
      *w++ = *p;
      in_run = false;
    }
  }
  text.resize(static_cast<std::size_t>(w - text.data()));
}

std::u16string Utf8Decode(std::string_view text) {
  std::u16string out;
  // Enough for any input: two units come only from sequences of three bytes or more.
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) DecodeSequence(text, i, [&](char16_t u) { out.push_back(u); });
  return out;
}

std::string WideToNarrow(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  NarrowEncoder enc(out);
  for (char16_t u : text) enc.Put(u);
  enc.Finish();
  return out;
}

void Utf8ToNarrow(std::string_view text, std::string& out) {
  NarrowEncoder enc(out);
  std::size_t i = 0;
  while (i < text.size()) {
    // A held surrogate must be settled first: copying ASCII past it would put its "?" after the
    // run instead of before.
    if (!enc.Pending()) {
      std::size_t ascii = AsciiRun(text, i);
      if (ascii) {
        out.append(text.data() + i, ascii);
        i += ascii;
        if (i >= text.size()) break;
      }
    }
    DecodeSequence(text, i, [&](char16_t u) { enc.Put(u); });
  }
  enc.Finish();
}

}  // namespace brevandt

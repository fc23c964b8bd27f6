// Text made safe for a terminal: what a terminal would obey becomes visible, every character
// of UTF-8 text stays as it is; the one check of UTF-8 beneath it.
#include <gtest/gtest.h>

#include <string>

#include "util/text.h"

namespace brevandt {
namespace {

TEST(TerminalSafe, ControlsBecomeVisibleAndUtf8StaysWhole) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"plain text", "plain text"},
      {"a\tb\nc\r\n", "a\tb\nc\r\n"},
      {"\x1b]0;title\x07", "\\x1b]0;title\\x07"},
      {"a\rb", "a\\rb"},
      {"\x7f", "\\x7f"},
      // C1 controls written as UTF-8 (U+0080, U+009B, U+009F).
      {"\xc2\x80\xc2\x9b\xc2\x9f", "\\u0080\\u009b\\u009f"},
      // The 8-bit CSI and the other raw C1 bytes, alone or cut out of a character.
      {"\x9b"
       "31m red",
       "\\x9b31m red"},
      {"\x80\x9f", "\\x80\\x9f"},
      {"\xe0\x9b", "\xe0\\x9b"},  // a lead byte whose character is not well formed
      {"\xc5", "\xc5"},           // a lead byte at the end
      {"\xa0\xff", "\xa0\xff"},   // bytes above 0x9F outside a character: no control
      // Characters whose continuation bytes lie in 0x80..0x9F stay whole.
      {"\xc5\x9b \xe2\x80\x94 \xf0\x9f\x98\x80", "\xc5\x9b \xe2\x80\x94 \xf0\x9f\x98\x80"},
      {"Gr\xc3\xbc\xc3\x9f"
       "e \xc2\xa0",
       "Gr\xc3\xbc\xc3\x9f"
       "e \xc2\xa0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(TerminalSafe(c.in), c.out);
  }
}

// Every form UTF-8 forbids, beside the characters at the edges of what it allows, each
// with and without the text going on after it.
TEST(Utf8, SequenceLengthAcceptsOnlyWellFormedCharacters) {
  const struct {
    const char* what;
    std::string bytes;
    std::size_t length;  // 0: not UTF-8
    char32_t code_point;
  } cases[] = {
      {"NUL", std::string(1, '\0'), 1, 0},
      {"ASCII", "A", 1, 'A'},
      {"DEL", "\x7F", 1, 0x7F},
      {"first of two bytes", "\xC2\x80", 2, 0x80},
      {"last of two bytes", "\xDF\xBF", 2, 0x7FF},
      {"first of three bytes", "\xE0\xA0\x80", 3, 0x800},
      {"before the surrogates", "\xED\x9F\xBF", 3, 0xD7FF},
      {"after the surrogates", "\xEE\x80\x80", 3, 0xE000},
      {"last of three bytes", "\xEF\xBF\xBF", 3, 0xFFFF},
      {"first of four bytes", "\xF0\x90\x80\x80", 4, 0x10000},
      {"emoji", "\xF0\x9F\x98\x80", 4, 0x1F600},
      {"U+10FFFF", "\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
      {"overlong NUL", "\xC0\x80", 0, 0},
      {"overlong two bytes", "\xC1\xBF", 0, 0},
      {"overlong three bytes", "\xE0\x9F\xBF", 0, 0},
      {"overlong four bytes", "\xF0\x8F\xBF\xBF", 0, 0},
      {"high surrogate", "\xED\xA0\x80", 0, 0},
      {"low surrogate", "\xED\xBF\xBF", 0, 0},
      {"above U+10FFFF", "\xF4\x90\x80\x80", 0, 0},
      {"lead byte F5", "\xF5\x80\x80\x80", 0, 0},
      {"five-byte lead", "\xF8\x88\x80\x80\x80", 0, 0},
      {"FF", "\xFF", 0, 0},
      {"lone continuation byte", "\x80", 0, 0},
      {"two bytes cut off", "\xC3", 0, 0},
      {"three bytes cut off", "\xE2\x82", 0, 0},
      {"four bytes cut off", "\xF0\x9F\x98", 0, 0},
      {"ASCII where a continuation belongs", "\xC3(", 0, 0},
      {"lead where a continuation belongs", "\xE2\xC3\xA4", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& tail : {std::string(), std::string("z")}) {
      const std::string text = "ab" + c.bytes + tail;
      EXPECT_EQ(Utf8SequenceLength(text, 2), c.length);
      char32_t code_point = 0xFFFFFFFF;
      EXPECT_EQ(Utf8CharLength(text, 2, code_point), c.length);
      if (c.length) {
        EXPECT_EQ(code_point, c.code_point);
      }
      EXPECT_EQ(FirstBadUtf8(text), c.length ? std::string::npos : 2);
    }
  }
  // A character cut off by the end of the view, whatever bytes lie beyond it.
  const std::string whole = "\xE2\x82\xAC";
  EXPECT_EQ(Utf8SequenceLength(std::string_view(whole).substr(0, 2), 0), 0u);
}

TEST(Utf8, FirstBadByteIsFoundPastLongRunsOfAscii) {
  const std::string ascii(37, 'x');
  EXPECT_EQ(FirstBadUtf8(""), std::string::npos);
  EXPECT_EQ(FirstBadUtf8(ascii), std::string::npos);
  EXPECT_EQ(FirstBadUtf8(ascii + "\xC3\xA4" + ascii + "\xFF" + ascii), 37u + 2 + 37);
  EXPECT_EQ(FirstBadUtf8(ascii + "\xE2\x82"), 37u);
  EXPECT_TRUE(IsUtf8(ascii + "\xF0\x9F\x98\x80" + ascii));
  EXPECT_FALSE(IsUtf8(ascii + "\xED\xA0\x80"));
  EXPECT_EQ(AsciiRun(ascii + "\xC3\xA4", 3), 34u);
}

}  // namespace
}  // namespace brevandt

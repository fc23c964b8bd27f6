// Text made safe for a terminal: what a terminal would obey becomes visible, every character
// of UTF-8 text stays as it is.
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

}  // namespace
}  // namespace brevandt

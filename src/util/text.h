#pragma once
// Small text helpers shared by every part of the program. Case-insensitive comparisons are
// ASCII-only and do not depend on the locale: protocol names, setting keys and header
// names are ASCII, and a user's locale must not change how they match.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace brevandt {

// 'A'..'Z' to 'a'..'z'; every other byte unchanged.
constexpr char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
std::string AsciiLowerCase(std::string_view text);

// Equal without regard to ASCII case.
bool SameText(std::string_view a, std::string_view b);
// `part` occurs in `text`, without regard to ASCII case.
bool ContainsText(std::string_view text, std::string_view part);
// `text` begins with `prefix`, without regard to ASCII case.
bool StartsWithText(std::string_view text, std::string_view prefix);

// Leading and trailing blanks and control characters (every byte up to ' ') removed.
std::string_view Trim(std::string_view text);
// Leading and trailing spaces and tabs removed (the optional white space of HTTP).
std::string_view TrimBlanks(std::string_view text);

// `text` as a terminal may show it without obeying it: escape sequences and other control
// characters become visible escapes ("\x1b", "\r", "\x7f", C1 controls as "\u009b", and a
// byte 0x80..0x9F that is no part of a well-formed UTF-8 character as "\x9b"); tabs, line
// feeds and carriage returns before a line feed stay as they are.
std::string TerminalSafe(std::string_view text);

// The same for a text that must stay on one line (a name in a message): tabs and line ends
// too become "\t", "\r" and "\n".
std::string OneLineSafe(std::string_view text);

// The length (1 to 4) of the well-formed UTF-8 character that starts at `at` (below
// text.size()): shortest form, no surrogate (U+D800..U+DFFF), at most U+10FFFF, all of it
// inside `text`; 0 when the bytes there are not one. The program's one check of UTF-8:
// every other reading of it asks this one.
constexpr std::size_t Utf8SequenceLength(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
  const unsigned c = byte(0);
  if (c < 0x80) return 1;
  const std::size_t left = text.size() - at;
  // The k-th byte is there and lies in lo..hi (a continuation byte unless narrowed).
  const auto next = [&](std::size_t k, unsigned lo = 0x80, unsigned hi = 0xBF) {
    return k < left && byte(k) >= lo && byte(k) <= hi;
  };
  if (c >= 0xC2 && c <= 0xDF) return next(1) ? 2 : 0;
  if (c == 0xE0) return next(1, 0xA0) && next(2) ? 3 : 0;        // no overlong form
  if (c == 0xED) return next(1, 0x80, 0x9F) && next(2) ? 3 : 0;  // no surrogate
  if (c >= 0xE1 && c <= 0xEF) return next(1) && next(2) ? 3 : 0;
  if (c == 0xF0) return next(1, 0x90) && next(2) && next(3) ? 4 : 0;        // no overlong form
  if (c == 0xF4) return next(1, 0x80, 0x8F) && next(2) && next(3) ? 4 : 0;  // to U+10FFFF
  if (c >= 0xF1 && c <= 0xF3) return next(1) && next(2) && next(3) ? 4 : 0;
  return 0;  // a continuation byte, C0, C1 (overlong) or F5..FF
}
// The same, with the character's code point in `code_point`.
std::size_t Utf8CharLength(std::string_view text, std::size_t at, char32_t& code_point);
// How many bytes below 0x80 follow from `from` on; read eight at a time.
inline std::size_t AsciiRun(std::string_view text, std::size_t from) {
  std::size_t i = from;
  for (std::uint64_t word; i + 8 <= text.size(); i += 8) {
    std::memcpy(&word, text.data() + i, 8);
    if (word & 0x8080808080808080ull) break;
  }
  while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
  return i - from;
}
// Where `text` first fails to be UTF-8: the offset of the first byte that starts no
// well-formed character; npos when all of it is UTF-8.
std::size_t FirstBadUtf8(std::string_view text);
inline bool IsUtf8(std::string_view text) {
  return FirstBadUtf8(text) == std::string_view::npos;
}

// The lines of a text: each ends at LF, a CR before it dropped; a last line without LF
// counts, an empty text has no lines.
std::vector<std::string_view> SplitLines(std::string_view text);

// "1 item", "2 items": the number and the noun that goes with it.
std::string Counted(long long n, std::string_view one, std::string_view many);
// "a string", "an int", "an array": the word after its indefinite article.
std::string WithArticle(std::string_view word);

// The whole of a file; raises EInOutError "Cannot open file "…"" (or "Cannot read file "…"")
// when it cannot be read. With `regular_only` (the window's choice) a pipe or a device is
// refused, since reading one could block for good; a command line may read them.
std::string ReadWholeFile(const std::string& path, bool regular_only = true);

// The whole of `path`, a file that a user's file names and that must lie inside `folder`
// (the user's file's own), also after every link on the way is followed: raises EInOutError
// naming the path when it leads out, and as ReadWholeFile when it cannot be read.
std::string ReadFileInside(const std::string& folder, const std::string& path);

}  // namespace brevandt

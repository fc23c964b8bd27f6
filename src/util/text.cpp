#include "util/text.h"

#include <filesystem>
#include <fstream>

#include "util/errors.h"

namespace brevandt {

std::string AsciiLowerCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

bool StartsWithText(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && SameText(text.substr(0, prefix.size()), prefix);
}

bool ContainsText(std::string_view text, std::string_view part) {
  if (part.size() > text.size()) return false;
  for (std::size_t i = 0; i + part.size() <= text.size(); ++i)
    if (SameText(text.substr(i, part.size()), part)) return true;
  return false;
}

namespace {

// `raw_c1`: a byte 0x80..0x9F that is not part of a well-formed UTF-8 character is shown
// as "\x9b" too: a terminal that is not in UTF-8 mode takes 0x9B as CSI.
std::string Escaped(std::string_view text, bool keep_line_ends, bool raw_c1) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      char32_t code_point;
      const std::size_t n = Utf8CharLength(text, i, code_point);
      if (n == 2 && code_point <= 0x9F) {
        // A C1 control in UTF-8 (U+0080..U+009F): some terminals take U+009B as CSI.
        out += "\\u00";
        out += kHex[code_point >> 4];
        out += kHex[code_point & 15];
        ++i;
        continue;
      }
      if (raw_c1 && n > 1) {
        out.append(text.substr(i, n));  // a whole character, its continuation bytes with it
        i += n - 1;
        continue;
      }
      if (raw_c1 && c <= 0x9F) {
        out += "\\x";
        out += kHex[c >> 4];
        out += kHex[c & 15];
        continue;
      }
    }
    const bool line_end = c == '\n' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n');
    if ((c >= 0x20 && c != 0x7F) || (keep_line_ends && (c == '\t' || line_end))) {
      out += static_cast<char>(c);
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace

std::size_t Utf8CharLength(std::string_view text, std::size_t at, char32_t& code_point) {
  const std::size_t n = Utf8SequenceLength(text, at);
  if (n == 0) return 0;
  static constexpr unsigned char kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  char32_t cp = static_cast<unsigned char>(text[at]) & kLeadBits[n];
  for (std::size_t k = 1; k < n; ++k)
    cp = (cp << 6) | (static_cast<unsigned char>(text[at + k]) & 0x3F);
  code_point = cp;
  return n;
}

std::size_t FirstBadUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      i += AsciiRun(text, i);
      continue;
    }
    const std::size_t n = Utf8SequenceLength(text, i);
    if (n == 0) return i;
    i += n;
  }
  return std::string_view::npos;
}

std::string TerminalSafe(std::string_view text) {
  return Escaped(text, true, true);
}

std::string OneLineSafe(std::string_view text) {
  return Escaped(text, false, false);
}

std::string_view Trim(std::string_view text) {
  std::size_t b = 0, e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ') --e;
  return text.substr(b, e - b);
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    std::size_t end = nl == std::string_view::npos ? text.size() : nl;
    std::size_t stop = end > start && text[end - 1] == '\r' ? end - 1 : end;
    lines.push_back(text.substr(start, stop - start));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return lines;
}

std::string Counted(long long n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

std::string WithArticle(std::string_view word) {
  const bool vowel =
      !word.empty() && std::string_view("aeiouAEIOU").find(word[0]) != std::string_view::npos;
  return (vowel ? "an " : "a ") + std::string(word);
}

std::string ReadWholeFile(const std::string& path, bool regular_only) {
  std::error_code ec;
  const bool regular = std::filesystem::is_regular_file(path, ec);
  if (regular_only && !regular) throw EInOutError("Cannot open file \"" + path + "\"");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw EInOutError("Cannot open file \"" + path + "\"");
  std::string text;
  if (regular) {
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    if (size > 0) text.reserve(static_cast<std::size_t>(size));
  }
  char block[65536];
  while (in.read(block, sizeof block) || in.gcount() > 0)
    text.append(block, static_cast<std::size_t>(in.gcount()));
  if (in.bad()) throw EInOutError("Cannot read file \"" + path + "\"");
  return text;
}

std::string ReadFileInside(const std::string& folder, const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path base = fs::canonical(folder.empty() ? "." : folder, ec);
  if (ec) throw EInOutError("Cannot open the folder \"" + folder + "\"");
  const fs::path full = fs::canonical(path, ec);
  if (ec) throw EInOutError("Cannot open file \"" + path + "\"");
  const fs::path rel = full.lexically_relative(base);
  if (rel.empty() || *rel.begin() == "..")
    throw EInOutError("The file \"" + path + "\" is outside the folder \"" + base.string() + "\"");
  return ReadWholeFile(full.string());
}

}  // namespace brevandt

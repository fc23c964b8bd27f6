#include "util/inifile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "util/errors.h"
#include "util/intconv.h"
#include "util/text.h"

namespace brevandt {

std::function<void(const std::string&)> TIniFile::BeforeReplaceHook;

namespace {

constexpr std::size_t kMaxValue = 2047;

std::string_view Blanks(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

// The section name of a "[name]" line, or false.
bool SectionName(std::string_view line, std::string_view& name) {
  line = Blanks(line);
  if (line.size() < 2 || line.front() != '[') return false;
  std::size_t close = line.find(']');
  if (close == std::string_view::npos) return false;
  name = Blanks(line.substr(1, close - 1));
  return true;
}

// The key of a "key=value" line, or false (comments and other lines).
bool KeyName(std::string_view line, std::string_view& key, std::string_view& value) {
  std::string_view t = Blanks(line);
  if (t.empty() || t[0] == ';' || t[0] == '#' || t[0] == '[') return false;
  std::size_t eq = line.find('=');
  if (eq == std::string_view::npos) return false;
  key = Blanks(line.substr(0, eq));
  value = line.substr(eq + 1);
  return !key.empty();
}

[[noreturn]] void CannotWrite(const std::string& path, int err) {
  throw EInOutError("Cannot write the settings file \"" + path + "\": " + std::strerror(err));
}

}  // namespace

TIniFile::TIniFile(std::string path) : path_(std::move(path)) {}

void TIniFile::Load() {
  if (loaded_) return;
  loaded_ = true;
  std::ifstream in(path_, std::ios::binary);
  if (!in) return;  // a missing or unreadable file: every read gives its default
  std::ostringstream s;
  s << in.rdbuf();
  const std::string text = s.str();
  std::size_t start = 0;
  bool first = true;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    std::size_t end = nl == std::string::npos ? text.size() : nl;
    std::size_t stop = end;
    if (stop > start && text[stop - 1] == '\r') {
      --stop;
      if (first) line_end_ = "\r\n";
    }
    first = false;
    lines_.emplace_back(text.substr(start, stop - start));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
}

long TIniFile::FindSection(std::string_view section) const {
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    std::string_view name;
    if (SectionName(lines_[i], name) && SameText(name, section)) return static_cast<long>(i);
  }
  return -1;
}

long TIniFile::FindKey(long header, std::string_view key) const {
  for (std::size_t i = static_cast<std::size_t>(header) + 1; i < lines_.size(); ++i) {
    std::string_view name, value;
    if (SectionName(lines_[i], name)) break;
    if (KeyName(lines_[i], name, value) && SameText(name, key)) return static_cast<long>(i);
  }
  return -1;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key,
                                 const std::string& def) {
  Load();
  long header = FindSection(section);
  if (header < 0) return def;
  long at = FindKey(header, key);
  if (at < 0) return def;
  std::string_view name, value;
  KeyName(lines_[static_cast<std::size_t>(at)], name, value);
  value = Blanks(value);
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  return std::string(value.substr(0, kMaxValue));
}

std::vector<std::pair<std::string, std::string>> TIniFile::ReadSectionValues(
    std::string_view section) {
  Load();
  std::vector<std::pair<std::string, std::string>> out;
  const long header = FindSection(section);
  if (header < 0) return out;
  for (std::size_t i = static_cast<std::size_t>(header) + 1; i < lines_.size(); ++i) {
    std::string_view name, value;
    if (SectionName(lines_[i], name)) break;
    if (!KeyName(lines_[i], name, value)) continue;
    const std::string key(name);
    // A key that appears twice counts once, with the value ReadString gives.
    bool seen = false;
    for (const auto& kv : out) seen = seen || SameText(kv.first, key);
    if (!seen) out.emplace_back(key, ReadString(section, key, ""));
  }
  return out;
}

bool TIniFile::ValueExists(std::string_view section, std::string_view key) {
  Load();
  const long header = FindSection(section);
  return header >= 0 && FindKey(header, key) >= 0;
}

std::int32_t TIniFile::ReadInteger(std::string_view section, std::string_view key,
                                   std::int32_t def) {
  return Integer(ReadString(section, key, ""), def);
}

std::int32_t TIniFile::Integer(std::string_view text, std::int32_t def) {
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    std::string_view hex(text);
    hex.remove_prefix(2);
    if (hex[0] == '-' || hex[0] == '+' || hex[0] == ' ') return def;
    std::string dollar = "$";
    dollar.append(hex);
    return StrToIntDef(dollar, def);
  }
  return StrToIntDef(std::string(text), def);
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool def) {
  std::int32_t v = ReadInteger(section, key, def ? 1 : 0);
  return v != 0;
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  auto breaks = [](std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
  };
  if (breaks(section) || breaks(key) || breaks(value))
    throw EConvertError("The settings file cannot keep a line break: [" + OneLineSafe(section) +
                        "] " + OneLineSafe(key) + " was not written");
  Load();
  dirty_ = true;
  std::string line(key);
  line += '=';
  line.append(value);
  long header = FindSection(section);
  if (header < 0) {
    std::string header_line = "[";
    header_line.append(section);
    header_line += ']';
    lines_.push_back(std::move(header_line));
    lines_.push_back(std::move(line));
    return;
  }
  long at = FindKey(header, key);
  if (at >= 0) {
    lines_[static_cast<std::size_t>(at)] = std::move(line);
    return;
  }
  // After the section's last key line (blank lines before the next section stay there).
  std::size_t insert = static_cast<std::size_t>(header) + 1;
  for (std::size_t i = insert; i < lines_.size(); ++i) {
    std::string_view name;
    if (SectionName(lines_[i], name)) break;
    if (!Blanks(lines_[i]).empty()) insert = i + 1;
  }
  lines_.insert(lines_.begin() + static_cast<long>(insert), std::move(line));
}

void TIniFile::WriteInteger(std::string_view section, std::string_view key, std::int64_t value) {
  WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

void TIniFile::EraseSection(std::string_view section) {
  Load();
  const long header = FindSection(section);
  if (header < 0) return;
  std::size_t end = static_cast<std::size_t>(header) + 1;
  std::string_view name;
  while (end < lines_.size() && !SectionName(lines_[end], name)) ++end;
  lines_.erase(lines_.begin() + header, lines_.begin() + static_cast<long>(end));
  dirty_ = true;
}

void TIniFile::UpdateFile() {
  if (!dirty_) return;
  std::string text;
  for (const auto& l : lines_) {
    text += l;
    text += line_end_;
  }
  mode_t mode = 0600;
  struct stat st {};
  if (::stat(path_.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
    // A file marked read-only is not replaced, whoever runs the program.
    if ((mode & 0222) == 0 || ::access(path_.c_str(), W_OK) != 0) CannotWrite(path_, EACCES);
  }

  const std::string temp = path_ + ".tmp-" + std::to_string(::getpid());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) CannotWrite(path_, errno);
  ::fchmod(fd, mode);
  const char* p = text.data();
  std::size_t left = text.size();
  int err = 0;
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && BeforeReplaceHook) BeforeReplaceHook(temp);
  if (err == 0 && ::rename(temp.c_str(), path_.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(temp.c_str());
    CannotWrite(path_, err);
  }
  dirty_ = false;
}

}  // namespace brevandt

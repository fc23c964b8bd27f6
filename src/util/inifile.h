#pragma once
// The settings file: an INI text of "[section]" lines and "key=value" lines below them.
// Section and key names compare without regard to case. Reads give the value with its
// surrounding blanks and one pair of enclosing quotation marks removed, at most 2047
// characters of it. Writes change the text in memory; UpdateFile replaces the file as a
// whole (a temporary file renamed over it), so a crash or a full disk during the write
// never leaves a half-written file.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brevandt {

class TIniFile {
 public:
  // Touches nothing yet: the file is read on the first question.
  explicit TIniFile(std::string path);

  const std::string& FileName() const { return path_; }
  // UpdateFile writes to `path` from now on; what was read stays.
  void SetFileName(std::string path) { path_ = std::move(path); }

  std::string ReadString(std::string_view section, std::string_view key, const std::string& def);
  // "0x"/"0X" followed by hexadecimal digits (text longer than two characters), otherwise
  // the program's integer conversion; `def` when the text does not convert.
  std::int32_t ReadInteger(std::string_view section, std::string_view key, std::int32_t def);
  // A value's text as ReadInteger reads it.
  static std::int32_t Integer(std::string_view text, std::int32_t def);
  // Any integer other than 0 is true; `def` when the text does not convert.
  bool ReadBool(std::string_view section, std::string_view key, bool def);

  // Every key of a section with its value (read as ReadString reads it), in file order.
  std::vector<std::pair<std::string, std::string>> ReadSectionValues(std::string_view section);
  // True when the section holds the key.
  bool ValueExists(std::string_view section, std::string_view key);

  // A key's line is replaced in place, or added at the end of its section; a missing
  // section is added at the end of the text. A section, key or value holding a line break
  // (CR or LF) is refused with EConvertError, and the text stays as it was: written, it would
  // start a line of its own and read back as another key or section.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, std::int64_t value);
  void WriteBool(std::string_view section, std::string_view key, bool value);
  // Removes the section's header and every line up to the next section.
  void EraseSection(std::string_view section);

  // Writes the text to the file if anything was written since it was read. Raises
  // EInOutError naming the file when it cannot be written; the old file then stays as it was.
  void UpdateFile();

  // Called with the temporary file's path after it is written and before it replaces the
  // settings file; lets a test stop the program at the worst moment.
  static std::function<void(const std::string&)> BeforeReplaceHook;

 private:
  void Load();
  // Index of the section's header line, or -1.
  long FindSection(std::string_view section) const;
  // Index of the key's line within the section that starts at `header`, or -1.
  long FindKey(long header, std::string_view key) const;

  std::string path_;
  bool loaded_ = false;
  bool dirty_ = false;
  std::vector<std::string> lines_;
  std::string line_end_ = "\n";
};

}  // namespace brevandt

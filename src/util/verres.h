#pragma once
// Version data of an executable file: a table of named values stored in the file's
// ".brevandt_version" section, read back by name. A file without such data (or one that
// cannot be read) gives an empty reader whose questions all answer with empty text.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brevandt {

class TVerRes {
 public:
  explicit TVerRes(const std::string& file_name);

  std::string FileVersion() const;
  std::string ProductVersion() const;
  std::string ProductName() const;
  // Assigns `result` only when the string exists with a non-zero length.
  void QueryString(std::string_view name, std::string& result) const;

  bool Empty() const { return !handle_; }
  std::uint16_t DataSize() const { return data_size_; }
  std::uint16_t Language() const { return language_; }
  std::uint16_t CodePage() const { return code_page_; }
  const std::string& Translation() const { return translation_; }

 private:
  // The value stored under a sub-block path such as "\VarFileInfo\Translation".
  bool QueryValue(std::string_view path, std::string_view& value) const;
  void ReadTranslation();

  bool handle_ = false;
  std::vector<unsigned char> data_;
  std::uint16_t data_size_ = 0;
  std::uint16_t language_ = 0;
  std::uint16_t code_page_ = 0;
  std::string translation_;
};

std::string GetFileVersion(const std::string& file_name);
std::string GetProductVersion(const std::string& file_name);
std::string GetProductName(const std::string& file_name);

// The raw bytes of a named section of an ELF file; empty when there is none.
std::vector<unsigned char> ReadElfSection(const std::string& file_name, std::string_view section);

}  // namespace brevandt

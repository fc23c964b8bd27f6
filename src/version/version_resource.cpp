// The version data every executable of the program carries in its ".brevandt_version"
// section, read back by TVerRes. Records: a zero-terminated path, a 16-bit little-endian
// length, the value (texts with their terminating zero); an empty path ends the table.
// The table is assembled by the compiler from version_info.h, so no length is counted by hand.
#include <array>
#include <cstddef>
#include <string_view>

#include "version/version_info.h"

namespace {

struct Record {
  std::string_view path;
  std::string_view value;
  bool text;  // a text value carries its terminating zero
};

constexpr char kTranslation[] = {static_cast<char>(brevandt::kTranslationLanguage & 0xFF),
                                 static_cast<char>(brevandt::kTranslationLanguage >> 8),
                                 static_cast<char>(brevandt::kTranslationCodePage & 0xFF),
                                 static_cast<char>(brevandt::kTranslationCodePage >> 8)};

constexpr Record kRecords[] = {
    {"\\VarFileInfo\\Translation", std::string_view(kTranslation, 4), false},
    {"\\StringFileInfo\\040904E4\\ProductName", brevandt::kProductName, true},
    {"\\StringFileInfo\\040904E4\\ProductVersion", brevandt::kProductVersion, true},
    {"\\StringFileInfo\\040904E4\\FileVersion", brevandt::kFileVersion, true},
    {"\\StringFileInfo\\040904E4\\FileDescription", brevandt::kFileDescription, true},
    {"\\StringFileInfo\\040904E4\\InternalName", brevandt::kInternalName, true},
    {"\\StringFileInfo\\040904E4\\OriginalFilename", brevandt::kOriginalFilename, true},
    {"\\StringFileInfo\\040904E4\\LegalTrademarks", "", false},
    {"\\StringFileInfo\\040904E4\\Comments", "", false},
};

constexpr std::string_view kMagic = "BXVR";

constexpr std::size_t ValueSize(const Record& r) {
  return r.value.size() + (r.text ? 1 : 0);
}

constexpr std::size_t TableSize() {
  std::size_t size = kMagic.size();
  for (const Record& r : kRecords) size += r.path.size() + 1 + 2 + ValueSize(r);
  return size + 1;  // the empty path that ends the table
}

constexpr std::array<char, TableSize()> BuildTable() {
  std::array<char, TableSize()> table{};
  std::size_t at = 0;
  auto put = [&](std::string_view s) {
    for (char c : s) table[at++] = c;
  };
  put(kMagic);
  for (const Record& r : kRecords) {
    put(r.path);
    table[at++] = '\0';
    const std::size_t size = ValueSize(r);
    table[at++] = static_cast<char>(size & 0xFF);
    table[at++] = static_cast<char>(size >> 8);
    put(r.value);
    if (r.text) table[at++] = '\0';
  }
  table[at++] = '\0';
  return table;
}

}  // namespace

extern "C" {
__attribute__((section(".brevandt_version"), used)) constexpr std::array<char, TableSize()>
    kBrevandtVersionData = BuildTable();
}

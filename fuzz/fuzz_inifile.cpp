// The settings file over arbitrary bytes: the reads the window makes at start-up, then a
// write, the file replaced, and the written value read back from a fresh reader.
#include <string>

#include "fuzz_common.h"
#include "util/inifile.h"
#include "util/intconv.h"

using namespace brevandt;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = (brevandt::fuzz::ProcessDir::Path() / "settings.ini").string();
  const std::string_view bytes = brevandt::fuzz::Bytes(data, size);
  brevandt::fuzz::WriteWhole(path, bytes);

  static constexpr std::string_view kSections[] = {"Settings", "Connection", "Proxy", "", "x"};
  static constexpr std::string_view kKeys[] = {"Host", "Port", "UTF8", "", "a"};
  TIniFile ini(path);
  for (std::string_view section : kSections) {
    for (std::string_view key : kKeys) {
      const std::string s = ini.ReadString(section, key, "\x01");
      FUZZ_CHECK(s.size() <= 2047);
      if (s != "\x01") FUZZ_CHECK(bytes.find(s) != std::string_view::npos);
      const std::int32_t i = ini.ReadInteger(section, key, -7);
      // Decimal text reads as the integer conversion reads it.
      if (auto v = TryStrToInt(s); v && !(s.size() > 2 && s[0] == '0' && (s[1] | 0x20) == 'x'))
        FUZZ_CHECK(i == *v);
      ini.ReadBool(section, key, true);
    }
  }

  // The first byte picks where the write goes.
  const unsigned pick = size > 0 ? data[0] : 0;
  const std::string_view section = kSections[pick % 5];
  const std::string_view key = kKeys[(pick / 5) % 5];
  if (key.empty()) return 0;  // a line "=value" is no key line
  const std::string value = "written value " + std::to_string(size);
  ini.WriteString(section, key, value);
  FUZZ_CHECK(ini.ReadString(section, key, "") == value);
  ini.UpdateFile();
  TIniFile fresh(path);
  FUZZ_CHECK(fresh.ReadString(section, key, "") == value);
  return 0;
}

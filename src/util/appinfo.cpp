#include "util/appinfo.h"

#include <glob.h>
#include <sys/stat.h>

#include <ctime>

#include "util/verres.h"

namespace brevandt {

std::string AppTitle(const std::string& exe) {
  return GetProductName(exe) + " ver." + GetProductVersion(exe);
}

std::string AboutText(const std::string& exe) {
  return GetProductName(exe) + " ver." + GetProductVersion(exe) + " build:" + GetFileVersion(exe) +
         "\r\n\r\ncompiled " + FormatDateTimeC(FileDateOf(exe));
}

TDateTime FileDateOf(const std::string& pattern) {
  glob_t g{};
  TDateTime result = 0;
  if (::glob(pattern.c_str(), GLOB_NOSORT | GLOB_NOCHECK, nullptr, &g) == 0) {
    for (std::size_t i = 0; i < g.gl_pathc; ++i) {
      struct stat st {};
      if (::stat(g.gl_pathv[i], &st) != 0) continue;
      // The packed form of a file time keeps every other second.
      std::time_t t = st.st_mtime;
      result = UnixTimeToLocalDateTime(t - ((t % 2) + 2) % 2);
      break;
    }
  }
  ::globfree(&g);
  return result;
}

std::string FormatDateTimeC(TDateTime value) {
  TDateTimeParts p = DecodeDateTime(value);
  std::tm tm{};
  tm.tm_year = p.Year - 1900;
  tm.tm_mon = p.Month - 1;
  tm.tm_mday = p.Day;
  tm.tm_hour = p.Hour;
  tm.tm_min = p.Minute;
  tm.tm_sec = p.Second;
  char buf[128];
  std::string out;
  if (std::strftime(buf, sizeof buf, "%x", &tm) > 0) out = buf;
  if (p.Hour || p.Minute || p.Second) {
    if (std::strftime(buf, sizeof buf, "%X", &tm) > 0) out += std::string(" ") + buf;
  }
  return out;
}

}  // namespace brevandt

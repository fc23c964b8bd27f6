#include "util/activitylog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>

#include "support/fixtures.h"
#include "util/errors.h"

namespace brevandt {
namespace {

TEST(ActivityLog, AppendsTimestampedLinesToAPrivateFile) {
  test::TempDir dir;
  const std::string path = (dir / "a.log").string();
  AppendLogLine(path, "first");
  AppendLogLine(path, "two\r\nlines");
  const std::string text = test::ReadFile(path);
  EXPECT_TRUE(std::regex_match(
      text, std::regex("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\tfirst\r\n"
                       "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\ttwo\r\nlines\r\n")))
      << text;
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(ActivityLog, FailureNamesTheFile) {
  test::TempDir dir;
  const std::string path = (dir / "missing-folder" / "a.log").string();
  try {
    AppendLogLine(path, "x");
    FAIL();
  } catch (const EInOutError& e) {
    EXPECT_NE(std::string(e.what()).find(path), std::string::npos);
  }
}

TEST(ActivityLog, TimestampFormat) {
  std::tm tm{};
  tm.tm_year = 2003 - 1900;
  tm.tm_mon = 5;
  tm.tm_mday = 2;
  tm.tm_hour = 7;
  tm.tm_min = 5;
  tm.tm_sec = 9;
  tm.tm_isdst = -1;
  auto when = std::chrono::system_clock::from_time_t(std::mktime(&tm));
  EXPECT_EQ(LogTimestamp(when), "2003-06-02 07:05:09");
}

}  // namespace
}  // namespace brevandt

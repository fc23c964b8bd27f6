#include "util/activitylog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <regex>

#include "support/fixtures.h"
#include "util/errors.h"
#include "xml/utf8xmlpars.h"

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

// A packed line is the line of the packed text, also where runs of white space cross the
// pieces it is written in.
TEST(ActivityLog, PackedLineIsTheLineOfThePackedText) {
  test::TempDir dir;
  std::string text;
  for (int i = 0; i < 30000; ++i) text += i % 7 ? "ab \r\n\t " : "xyz";
  for (const std::string& t : {std::string(" a\r\n\tb  c\x01 "), std::string(), text}) {
    const std::string packed_path = (dir / "packed.log").string();
    const std::string plain_path = (dir / "plain.log").string();
    std::remove(packed_path.c_str());
    std::remove(plain_path.c_str());
    AppendPackedLogLine(packed_path, t);
    AppendLogLine(plain_path, CollapseWhitespace(t, true));
    // The time stamps may differ by a second.
    const std::string packed = test::ReadFile(packed_path), plain = test::ReadFile(plain_path);
    ASSERT_GT(plain.size(), 20u);
    EXPECT_EQ(packed.substr(19), plain.substr(19)) << t.substr(0, 40);
  }
  EXPECT_THROW(AppendPackedLogLine((dir / "missing" / "a.log").string(), "x"), EInOutError);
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

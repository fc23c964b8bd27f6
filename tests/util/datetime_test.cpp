#include "util/datetime.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace brevandt {
namespace {

std::string Format(const TDateTimeParts& p) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", p.Year, p.Month, p.Day,
                p.Hour, p.Minute, p.Second, p.Millisecond);
  return buf;
}

TEST(DateTime, EncodesKnownDaysAndDecodesThemBack) {
  struct Case {
    TDateTimeParts parts;
    double value;
  } cases[] = {
      {{1899, 12, 30, 0, 0, 0, 0}, 0},      {{1900, 1, 1, 0, 0, 0, 0}, 2},
      {{1900, 6, 2, 0, 0, 0, 0}, 154},      {{2000, 1, 1, 0, 0, 0, 0}, 36526},
      {{2003, 6, 2, 12, 0, 0, 0}, 37774.5}, {{2004, 2, 29, 6, 0, 0, 0}, 38046.25},
      {{1899, 12, 29, 6, 0, 0, 0}, -1.25},  // before day 0 the fraction still adds time
      {{1, 1, 1, 0, 0, 0, 0}, -693593},     {{9999, 12, 31, 0, 0, 0, 0}, 2958465},
  };
  for (const auto& c : cases) {
    double v = -99;
    ASSERT_TRUE(TryEncodeDateTime(c.parts, v)) << Format(c.parts);
    EXPECT_DOUBLE_EQ(v, c.value) << Format(c.parts);
    EXPECT_EQ(Format(DecodeDateTime(c.value)), Format(c.parts));
  }
}

TEST(DateTime, RejectsImpossibleFieldsAndLeavesTheOutputAlone) {
  const TDateTimeParts bad[] = {
      {2003, 2, 29, 0, 0, 0, 0}, {1900, 2, 29, 0, 0, 0, 0}, {2003, 6, 31, 0, 0, 0, 0},
      {2003, 13, 1, 0, 0, 0, 0}, {2003, 0, 1, 0, 0, 0, 0},  {2003, 6, 0, 0, 0, 0, 0},
      {0, 1, 1, 0, 0, 0, 0},     {10000, 1, 1, 0, 0, 0, 0}, {2003, 6, 2, 24, 0, 0, 0},
      {2003, 6, 2, 0, 60, 0, 0}, {2003, 6, 2, 0, 0, 60, 0}, {2003, 6, 2, 0, 0, 0, 1000},
      {2003, 6, 2, -1, 0, 0, 0},
  };
  for (const auto& p : bad) {
    double v = 7;
    EXPECT_FALSE(TryEncodeDateTime(p, v)) << Format(p);
    EXPECT_EQ(v, 7);
  }
}

TEST(DateTime, DecodingRoundsToTheMillisecondAcrossMidnight) {
  EXPECT_EQ(Format(DecodeDateTime(37774.0 + 0.9999999999)), "2003-06-03 00:00:00.000");
  double v = 0;
  ASSERT_TRUE(TryEncodeDateTime({2003, 6, 2, 23, 59, 59, 999}, v));
  EXPECT_EQ(Format(DecodeDateTime(v)), "2003-06-02 23:59:59.999");
}

TEST(DateTime, LocalTimeSources) {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  const TDateTimeParts p = DecodeDateTime(UnixTimeToLocalDateTime(t));
  EXPECT_EQ(p.Year, tm.tm_year + 1900);
  EXPECT_EQ(p.Month, tm.tm_mon + 1);
  EXPECT_EQ(p.Day, tm.tm_mday);
  EXPECT_EQ(p.Hour, tm.tm_hour);
  EXPECT_EQ(p.Minute, tm.tm_min);
  EXPECT_EQ(p.Second, tm.tm_sec);
  // Now() agrees with the same clock to within a couple of seconds.
  EXPECT_NEAR(Now(), UnixTimeToLocalDateTime(t), 3.0 / 86400);
}

}  // namespace
}  // namespace brevandt

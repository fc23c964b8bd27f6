#pragma once
// Date-time values as the program keeps them: a double counting days since 1899-12-30,
// its fraction the time of day. Before that day the whole part counts back and the
// fraction still adds the time of day, so -1.25 is 1899-12-29 06:00.
#include <cstdint>
#include <ctime>

namespace brevandt {

using TDateTime = double;

struct TDateTimeParts {
  int Year = 1899;
  int Month = 12;
  int Day = 30;
  int Hour = 0;
  int Minute = 0;
  int Second = 0;
  int Millisecond = 0;
};

bool IsLeapYear(int year);
// 28 to 31; 0 for a month outside 1..12.
int DaysInMonth(int year, int month);

// False, leaving `out` alone, for a date outside years 1..9999 or a day the month lacks.
bool TryEncodeDate(int year, int month, int day, TDateTime& out);
// False, leaving `out` alone, unless 0..23, 0..59, 0..59 and 0..999.
bool TryEncodeTime(int hour, int minute, int second, int millisecond, TDateTime& out);
// A day (whole) and a time of day (fraction below 1) as one value.
TDateTime CombineDateTime(TDateTime date, TDateTime time);
// Both of the above; false, leaving `out` alone, when either part is invalid.
bool TryEncodeDateTime(const TDateTimeParts& parts, TDateTime& out);

// The calendar fields of a value, rounded to the millisecond.
TDateTimeParts DecodeDateTime(TDateTime value);

// The current local date and time.
TDateTime Now();
// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day);

// A point in time (seconds since 1970-01-01 UTC) as local date and time.
TDateTime UnixTimeToLocalDateTime(std::time_t t);

}  // namespace brevandt

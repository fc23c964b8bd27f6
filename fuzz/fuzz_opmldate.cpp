// The service list's date reader over arbitrary text.
#include <cmath>

#include "fuzz_common.h"
#include "opml/opml.h"
#include "util/datetime.h"

using namespace brevandt;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const TDateTime v = OpmlDateToDateTime(brevandt::fuzz::Bytes(data, size));
  FUZZ_CHECK(std::isfinite(v));
  if (v != 0) {
    // A real calendar date and time of day in years 1..9999.
    const TDateTimeParts p = DecodeDateTime(v);
    FUZZ_CHECK(p.Year >= 1 && p.Year <= 9999);
    FUZZ_CHECK(p.Month >= 1 && p.Month <= 12);
    FUZZ_CHECK(p.Day >= 1 && p.Day <= DaysInMonth(p.Year, p.Month));
    FUZZ_CHECK(p.Hour >= 0 && p.Hour <= 23 && p.Minute >= 0 && p.Minute <= 59);
    FUZZ_CHECK(p.Second >= 0 && p.Second <= 59 && p.Millisecond == 0);
    TDateTime again = 0;
    FUZZ_CHECK(TryEncodeDateTime(p, again) && again == v);
  }
  return 0;
}

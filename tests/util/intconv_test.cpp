#include "util/intconv.h"

#include <gtest/gtest.h>

#include "util/errors.h"

namespace brevandt {
namespace {

TEST(IntegerConversion, AcceptsTheDocumentedForms) {
  struct Case {
    const char* text;
    std::int32_t value;
  } cases[] = {
      {"0", 0},
      {"80", 80},
      {"  -12", -12},
      {"+7", 7},
      {"$1F90", 8080},
      {"x1f90", 8080},
      {"X10", 16},
      {"0x1F90", 8080},
      {"0X10", 16},
      {"  $ff", 255},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"$FFFFFFFF", -1},
      {"0x80000000", -2147483647 - 1},
      {"007", 7},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(TryStrToInt(c.text).has_value()) << c.text;
    EXPECT_EQ(*TryStrToInt(c.text), c.value) << c.text;
  }
}

TEST(IntegerConversion, RejectsEverythingElse) {
  for (const char* text :
       {"", " ", "abc", "12 ", "1 2", "\t5", "-", "+", "$", "0x", "x", "-$10", "+0x10",
        "2147483648", "-2147483649", "$100000000", "1.0", "1e3", "$G"}) {
    EXPECT_FALSE(TryStrToInt(text).has_value()) << text;
    EXPECT_EQ(StrToIntDef(text, 80), 80) << text;
  }
  try {
    StrToInt("abc");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'abc' is not a valid integer value");
  }
}

}  // namespace
}  // namespace brevandt

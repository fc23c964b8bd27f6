// Compressed reply bodies: gzip and deflate as servers send them, and the limits on what
// they expand to.
#include "http/content_coding.h"

#include <gtest/gtest.h>

#include "support/fixtures.h"
#include "util/errors.h"

namespace brevandt {
namespace {

using test::Compress;
using test::Packing;

std::string Decoded(std::string_view coding, std::string_view body, std::uint64_t max = 1 << 20) {
  try {
    return DecodeContent(coding, body, max);
  } catch (const Exception& e) {
    return std::string("failure: ") + e.what();
  }
}

TEST(ContentCoding, DecodesWhatServersSend) {
  const std::string text = "<methodResponse>" + std::string(5000, 'x') + "</methodResponse>";
  const std::pair<std::string, std::string> cases[] = {
      {"gzip", Compress(text, Packing::kGzip)},
      {" GZIP ", Compress(text, Packing::kGzip)},
      {"x-gzip", Compress(text, Packing::kGzip)},
      {"deflate", Compress(text, Packing::kZlib)},
      {"deflate", Compress(text, Packing::kRawDeflate)},  // raw deflate, as some servers send
      // Two gzip members, as a server that compresses piece by piece writes them.
      {"gzip",
       Compress(text.substr(0, 100), Packing::kGzip) + Compress(text.substr(100), Packing::kGzip)},
  };
  for (const auto& [coding, body] : cases) {
    SCOPED_TRACE(coding);
    EXPECT_EQ(Decoded(coding, body), text);
  }
  EXPECT_EQ(Decoded("gzip", ""), "");
  EXPECT_EQ(Decoded("br", "unchanged"), "unchanged");
  EXPECT_EQ(Decoded("identity", "unchanged"), "unchanged");
  EXPECT_TRUE(IsDecodableCoding("Deflate"));
  EXPECT_FALSE(IsDecodableCoding("gzip, br"));
}

TEST(ContentCoding, FailsOnBrokenDataAndStopsAtTheLimit) {
  const std::string zeros(10 << 20, '\0');
  const std::string bomb = Compress(zeros, Packing::kGzip);
  ASSERT_LT(bomb.size(), 20000u);
  const std::string gz = Compress("hello world", Packing::kGzip);
  const std::pair<std::string, std::string> cases[] = {
      {bomb, "failure: Reply body exceeds the limit of 1048576 bytes"},
      {gz.substr(0, gz.size() - 6),
       "failure: Cannot decode the reply's gzip body (the data ends "
       "too soon)"},
      {"not gzip at all", "failure: Cannot decode the reply's gzip body (incorrect header check)"},
      {gz.substr(0, 10) + std::string(20, '\xFF'),
       "failure: Cannot decode the reply's gzip body (invalid block type)"},
  };
  for (const auto& [body, outcome] : cases) EXPECT_EQ(Decoded("gzip", body), outcome);
  // Exactly at the limit is fine.
  EXPECT_EQ(Decoded("gzip", Compress(std::string(1000, 'a'), Packing::kGzip), 1000),
            std::string(1000, 'a'));
  EXPECT_EQ(Decoded("gzip", Compress(std::string(1001, 'a'), Packing::kGzip), 1000),
            "failure: Reply body exceeds the limit of 1000 bytes");
}

}  // namespace
}  // namespace brevandt

// The mock server's two readers of outside input over arbitrary bytes: with a first byte that
// is even, the rest is a rules file (refused with a message that names it, or read into rules
// that each name a method); with an odd one, the rest is a call a client sends to the replay of
// a fixed set of rules, which always answers: a reply or a fault, never nothing.
#include <string>

#include "fuzz_common.h"
#include "mock/recordings.h"
#include "mock/replay.h"

using namespace brevandt;

namespace {

const char kRules[] =
    "calls:\n"
    "  - method: demo.add\n    params: [2, 3]\n    result: 5\n"
    "  - method: demo.echo\n    params: [{\"base64\": \"aGk=\"}, {\"a\": [1, 2.5, null]}]\n"
    "    result: {\"dateTime.iso8601\": \"20261216T10:00:00\"}\n"
    "  - method: jobs.next\n    answers:\n      - result: {\"id\": 1}\n"
    "      - fault: {code: 1, string: \"No more jobs\"}\n"
    "  - method: slow\n    result: 1\n    misbehave: {status: 500, size: 10}\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text = brevandt::fuzz::Bytes(data + 1, size - 1);
  if (data[0] % 2 == 0) {
    try {
      const mock::TRecordings r = mock::ParseRecordings(text, "fuzz.yaml", "/nonexistent");
      for (const mock::TRule& rule : r.rules) FUZZ_CHECK(!rule.method.empty());
    } catch (const mock::ERecordingsError& e) {
      FUZZ_CHECK(std::string(e.what()).rfind("fuzz.yaml", 0) == 0);
    }
    return 0;
  }
  static mock::TReplayer exact(mock::ParseRecordings(kRules, "rules.yaml", "/nonexistent"), false);
  static mock::TReplayer loose(mock::ParseRecordings(kRules, "rules.yaml", "/nonexistent"), true);
  const mock::TServed served = (data[0] % 4 == 1 ? loose : exact).Answer(text);
  FUZZ_CHECK(!served.body.empty());
  mock::MakeReply(served);
  return 0;
}

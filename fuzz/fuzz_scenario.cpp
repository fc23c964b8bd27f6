// Scenario files over arbitrary bytes: a text is either refused with a message that names the
// file, or read into steps that each have a call or a request file, and paths that read.
#include <string>

#include "exchange/scenario.h"
#include "exchange/value_path.h"
#include "fuzz_common.h"

using namespace brevandt;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = brevandt::fuzz::Bytes(data, size);
  TScenario s;
  try {
    s = ParseScenario(text, "fuzz.yaml");
  } catch (const EScenarioError& e) {
    FUZZ_CHECK(std::string(e.what()).rfind("fuzz.yaml", 0) == 0);
    return 0;
  }
  FUZZ_CHECK(!s.steps.empty());
  FUZZ_CHECK(s.server.empty() || s.service.empty());
  for (const TStep& step : s.steps) {
    FUZZ_CHECK(step.method.empty() != step.request_file.empty());
    FUZZ_CHECK(step.params.is_array());
    for (const auto& capture : step.captures) CheckPath(capture.second);
    for (const TCheck& c : step.checks) CheckPath(c.path);
  }
  return 0;
}

// Environment files over arbitrary bytes: a text either is refused with a message that says
// where, or gives variables whose every name can be substituted into a request without a
// failure other than a variable's own (an environment variable not set).
#include <string>

#include "exchange/environment.h"
#include "fuzz_common.h"

using namespace brevandt;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = brevandt::fuzz::Bytes(data, size);
  TVariables vars;
  try {
    vars = ParseEnvironment(text, "fuzz.yaml");
  } catch (const EVariableError& e) {
    FUZZ_CHECK(std::string(e.what()).rfind("fuzz.yaml", 0) == 0);
    return 0;
  }
  std::string request = "<value>";
  for (const std::string& name : vars.Names()) {
    FUZZ_CHECK(TVariables::IsName(name));
    request += "{{" + name + "}} ";
  }
  request += "</value>";
  try {
    const std::string out = SubstituteRequest(request, vars);
    FUZZ_CHECK(vars.Empty() || out.find("{{") == std::string::npos ||
               text.find("{{") != std::string_view::npos);
  } catch (const EVariableError&) {
    // An environment variable that is not set, a secret with no store: said, never sent.
  }
  return 0;
}

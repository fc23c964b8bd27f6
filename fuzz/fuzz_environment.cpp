// Environment files over arbitrary bytes: a text either is refused with a message that says
// where, or gives variables whose every name can be substituted into a request. Each
// reference becomes its variable's text escaped for XML, once: a text that holds "{{" of its
// own (a double-quoted value whose escaped line break joins "{" and "{") stays as it is. The
// only failure is a variable's own (an environment variable not set, a secret with no store).
#include <string>

#include "exchange/environment.h"
#include "fuzz_common.h"
#include "xml/utf8xmlpars.h"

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
  std::string expected = "<value>";
  bool every_text_read = true;
  for (const std::string& name : vars.Names()) {
    FUZZ_CHECK(TVariables::IsName(name));
    request += "{{" + name + "}} ";
    try {
      AppendEscapedXml(vars.Text(name), expected);
    } catch (const EVariableError&) {
      every_text_read = false;
    }
    expected += ' ';
  }
  request += "</value>";
  expected += "</value>";
  try {
    const std::string out = SubstituteRequest(request, vars);
    FUZZ_CHECK(every_text_read);
    FUZZ_CHECK(out == expected);
  } catch (const EVariableError&) {
    FUZZ_CHECK(!every_text_read);
  }
  return 0;
}

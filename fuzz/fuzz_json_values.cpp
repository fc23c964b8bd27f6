// The JSON reader over arbitrary bytes: a text either is refused with a message or becomes a
// value that goes to JSON and back unchanged, and through a methodCall and back unchanged
// (unless the writer refuses a text XML cannot carry).
#include <string>

#include "exchange/json_values.h"
#include "fuzz_common.h"
#include "xmlrpc/value_reader.h"
#include "xmlrpc/value_writer.h"

using namespace brevandt;
using namespace brevandt::xmlrpc;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Value v;
  try {
    v = ParseJsonValue(brevandt::fuzz::Bytes(data, size));
  } catch (const ValueInputError& e) {
    FUZZ_CHECK(*e.what() != '\0');
    return 0;
  }
  FUZZ_CHECK(ParseJsonValue(JsonText(ValueToJson(v))) == v);
  std::string text;
  try {
    text = WriteCall("m", {v}, Layout::Compact);
  } catch (const WriteError&) {
    return 0;
  }
  Message m;
  try {
    m = ReadMessage(text);
  } catch (const ReadError&) {
    FUZZ_CHECK(!"a written call does not read back");
  }
  FUZZ_CHECK(m.params.size() == 1 && m.params[0] == v);
  return 0;
}

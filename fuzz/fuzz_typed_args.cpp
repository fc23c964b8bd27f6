// call-method's typed arguments over arbitrary bytes: an argument either is refused with a
// message or becomes a value that, written in a methodCall, reads back unchanged (or is
// refused by the writer as something XML cannot carry).
#include <string>

#include "exchange/json_values.h"
#include "fuzz_common.h"
#include "xmlrpc/value_reader.h"
#include "xmlrpc/value_writer.h"

using namespace brevandt;
using namespace brevandt::xmlrpc;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view arg = brevandt::fuzz::Bytes(data, size);
  Value v;
  try {
    v = ParseTypedArgument(arg);
  } catch (const ValueInputError& e) {
    FUZZ_CHECK(std::string(e.what()).rfind("Argument \"", 0) == 0);
    return 0;
  }
  std::string text;
  try {
    text = WriteCall("m", {v}, (size & 1) ? Layout::Compact : Layout::Indented);
  } catch (const WriteError&) {
    return 0;
  }
  Message m;
  try {
    m = ReadMessage(text);
  } catch (const ReadError&) {
    FUZZ_CHECK(!"a written call does not read back");
  }
  FUZZ_CHECK(m.kind == Message::Kind::Call && m.method_name == "m");
  FUZZ_CHECK(m.params.size() == 1 && m.params[0] == v);
  return 0;
}

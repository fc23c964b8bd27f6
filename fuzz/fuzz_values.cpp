// The value reader over arbitrary bytes: whatever it reads, written again (compact and
// indented) reads back as the same message, and goes to JSON and back as the same values.
#include <string>
#include <vector>

#include "exchange/json_values.h"
#include "fuzz_common.h"
#include "xmlrpc/value_reader.h"
#include "xmlrpc/value_writer.h"

using namespace brevandt;
using namespace brevandt::xmlrpc;

namespace {

// JSON keeps numbers, not their element: an i8 within 32 bits comes back as int. And a struct
// whose only member is "base64" or "dateTime.iso8601" holding a string reads back as that type.
bool SameThroughJson(const Value& a, const Value& b) {
  std::vector<std::pair<const Value*, const Value*>> todo{{&a, &b}};
  while (!todo.empty()) {
    auto [x, y] = todo.back();
    todo.pop_back();
    const bool wide_x = x->type() == Type::I8 || x->type() == Type::Int;
    const bool wide_y = y->type() == Type::I8 || y->type() == Type::Int;
    if (wide_x && wide_y) {
      if (x->AsInt() != y->AsInt()) return false;
      continue;
    }
    if (x->type() == Type::Struct && x->Members().size() == 1 &&
        x->Members()[0].value.type() == Type::String &&
        (x->Members()[0].name == "base64" || x->Members()[0].name == "dateTime.iso8601"))
      continue;
    if (x->type() != y->type()) return false;
    if (x->type() == Type::Array) {
      if (x->Items().size() != y->Items().size()) return false;
      for (std::size_t i = 0; i < x->Items().size(); ++i)
        todo.emplace_back(&x->Items()[i], &y->Items()[i]);
    } else if (x->type() == Type::Struct) {
      if (x->Members().size() != y->Members().size()) return false;
      for (std::size_t i = 0; i < x->Members().size(); ++i) {
        if (x->Members()[i].name != y->Members()[i].name) return false;
        todo.emplace_back(&x->Members()[i].value, &y->Members()[i].value);
      }
    } else if (!(*x == *y)) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Message m;
  try {
    m = ReadMessage(brevandt::fuzz::Bytes(data, size));
  } catch (const ReadError& e) {
    FUZZ_CHECK(e.line() >= 1 && e.column() >= 1);
    return 0;
  }
  FUZZ_CHECK(m.kind != Message::Kind::Fault || m.fault.type() == Type::Struct);
  for (Layout layout : {Layout::Compact, Layout::Indented}) {
    const std::string text = WriteMessage(m, layout);
    Message again;
    try {
      again = ReadMessage(text);
    } catch (const ReadError&) {
      FUZZ_CHECK(!"a written message does not read back");
    }
    FUZZ_CHECK(again.kind == m.kind);
    FUZZ_CHECK(again.method_name == m.method_name);
    FUZZ_CHECK(again.params == m.params);
    FUZZ_CHECK(again.fault == m.fault);
  }
  for (const Value& p : m.params) {
    const Value back = ParseJsonValue(JsonText(ValueToJson(p)));
    FUZZ_CHECK(SameThroughJson(p, back));
  }
  return 0;
}

// Values as JSON and JSON as values, and the typed arguments of call-method.
#include "exchange/json_values.h"

#include <gtest/gtest.h>

#include "xmlrpc/value_writer.h"

namespace brevandt {
namespace {

using xmlrpc::Member;
using xmlrpc::Type;
using xmlrpc::Value;

TEST(JsonValues, ValuesGoOutAsJson) {
  // Members keep their order, and the name "i", used twice, comes out twice. The double 2 is
  // written 2.0, since a plain 2 would read back as an int. The bytes need an explicit length of 2
  // because the first is a NUL; 00 FF gives "AP8=".
  const Value v = Value::Struct({
      Member{"z", Value::Nil()},
      Member{"b", Value::Boolean(false)},
      Member{"i", Value::Int(-7)},
      Member{"w", Value::I8(9000000000)},
      Member{"d", Value::Double(2)},
      Member{"s", Value::String("tab\t\"q\" \xC3\xA9")},
      Member{"t", Value::DateTime("2026-12-15T08:00:00Z")},
      Member{"bytes", Value::Base64(std::string("\0\xFF", 2))},
      Member{"list", Value::Array({Value::Int(1), Value::Array()})},
      Member{"i", Value::Int(8)},
  });
  EXPECT_EQ(ValueToJson(v).dump(),
            R"({"z":null,"b":false,"i":-7,"w":9000000000,"d":2.0,"s":"tab\t\"q\" é",)"
            R"("t":{"dateTime.iso8601":"2026-12-15T08:00:00Z"},"bytes":{"base64":"AP8="},)"
            R"("list":[1,[]],"i":8})");
  xmlrpc::Message fault;
  fault.kind = xmlrpc::Message::Kind::Fault;
  fault.fault = Value::Struct(
      {Member{"faultString", Value::String("no")}, Member{"faultCode", Value::String("Client")}});
  // The fault's members come out with the code first, though the struct holds the text first, and
  // a code that is a string stays one.
  EXPECT_EQ(MessageToJson(fault).dump(), R"({"faultCode":"Client","faultString":"no"})");
  xmlrpc::Message call;
  call.kind = xmlrpc::Message::Kind::Call;
  call.method_name = "m";
  call.params = {Value::Int(1)};
  EXPECT_EQ(MessageToJson(call).dump(), R"({"methodName":"m","params":[1]})");
}

TEST(JsonValues, JsonComesInAsValues) {
  const Value v =
      ParseJsonValue(R"({"a": [1, -2147483649, 4294967296, 1.0, 2.5e3, "x", true, null],)"
                     R"( "b": {"base64": "SGk="}, "c": {"dateTime.iso8601": "20261215T08:00:00"},)"
                     R"( "d": {"base64": "SGk=", "other": 1}, "e": {}})");
  const auto& a = v.Find("a")->Items();
  // The way a number is written picks its type: -2147483649 is one below the 32-bit range and
  // becomes an I8, and 1.0 is a Double because of its point, though its value is whole.
  const Type types[] = {Type::Int,    Type::I8,     Type::I8,      Type::Double,
                        Type::Double, Type::String, Type::Boolean, Type::Nil};
  // Fatal, because the loop below uses the same index for both lists.
  ASSERT_EQ(a.size(), std::size(types));
  for (std::size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i].type(), types[i]) << i;
  EXPECT_EQ(a[1].AsInt(), -2147483649LL);
  EXPECT_EQ(a[4].AsDouble(), 2500);
  // An object whose one member is "base64" stands for bytes: "SGk=" is "Hi". With a second member
  // beside it, as in "d", it stays a plain struct.
  EXPECT_EQ(*v.Find("b"), Value::Base64("Hi"));
  EXPECT_EQ(*v.Find("c"), Value::DateTime("20261215T08:00:00"));
  EXPECT_EQ(v.Find("d")->type(), Type::Struct);
  EXPECT_EQ(v.Find("e")->Members().size(), 0u);
  // What goes out comes back unchanged.
  EXPECT_EQ(ParseJsonValue(ValueToJson(v).dump()), v);

  // Two sizes of overflow are tried: 9223372036854775808 is 2^63, one past the largest signed
  // 64-bit number, and 18446744073709551616 is 2^64, too large even for an unsigned one.
  const std::pair<const char*, const char*> bad[] = {
      {"[1,", "JSON parse error at line 1, column 4: syntax error while parsing value"},
      {"18446744073709551616", "The number 18446744073709551616 is outside the 64-bit range"},
      {"9223372036854775808", "The number 9223372036854775808 is outside the 64-bit range"},
      {"1e400", "JSON number overflow parsing '1e400'"},
      {R"({"base64": "%%"})", "Not base64"},
      {R"({"dateTime.iso8601": "soon"})", "Not a date and time"},
  };
  for (const auto& [text, error] : bad) {
    try {
      ParseJsonValue(text);
      ADD_FAILURE() << text;
    } catch (const ValueInputError& e) {
      // A row holds only a part of the message, so it is searched for and not compared whole.
      EXPECT_NE(std::string(e.what()).find(error), std::string::npos) << e.what();
    }
  }
  // Nesting is refused past the limit, without recursion on the way in.
  EXPECT_THROW(ParseJsonValue(std::string(1000000, '[') + std::string(1000000, ']')),
               ValueInputError);
  // The limit itself is still allowed: kMaxDepth arrays inside each other are read.
  EXPECT_NO_THROW(
      ParseJsonValue(std::string(xmlrpc::kMaxDepth, '[') + std::string(xmlrpc::kMaxDepth, ']')));
}

TEST(JsonValues, TypedArguments) {
  // The text before the first slash names the type and the rest is the value, so later slashes
  // belong to the value. When that text is no known type, as in "x/y" or "/tmp/file", the whole
  // argument is a string, slash included.
  const std::pair<const char*, Value> good[] = {
      {"i/42", Value::Int(42)},
      {"i/-2147483648", Value::Int(INT32_MIN)},
      {"i8/9000000000", Value::I8(9000000000)},
      {"b/true", Value::Boolean(true)},
      {"b/0", Value::Boolean(false)},
      {"d/1.5", Value::Double(1.5)},
      {"d/-3", Value::Double(-3)},
      {"s/text with / slash", Value::String("text with / slash")},
      {"s/", Value::String("")},
      {"dt/20261215T08:00:00", Value::DateTime("20261215T08:00:00")},
      {"b64/SGVsbG8=", Value::Base64("Hello")},
      {"n/", Value::Nil()},
      {"json/[1,\"a\"]", Value::Array({Value::Int(1), Value::String("a")})},
      {"plain", Value::String("plain")},
      {"/tmp/file", Value::String("/tmp/file")},
      {"x/y", Value::String("x/y")},
      {"", Value::String("")},
  };
  for (const auto& [arg, value] : good) EXPECT_EQ(ParseTypedArgument(arg), value) << arg;
  // 2147483648 is one past the largest 32-bit int, and the message points to i8/ instead of
  // widening the type silently. "inf" is refused as no number, while 1e999 is a number but too
  // large for a double. "abc" is one character short of a full base64 group of four.
  const std::pair<const char*, const char*> bad[] = {
      {"i/2147483648", "Argument \"i/2147483648\": outside the 32-bit range (use i8/)"},
      {"i/4.5", "Argument \"i/4.5\": not an integer"},
      {"i8/x", "Argument \"i8/x\": not an integer"},
      {"b/yes", "Argument \"b/yes\": not a boolean (true, false, 1 or 0)"},
      {"d/inf", "Argument \"d/inf\": not a number"},
      {"d/1e999", "Argument \"d/1e999\": out of the double range"},
      {"dt/2026-13-01T00:00:00", "not a date and time (YYYYMMDDTHH:MM:SS)"},
      {"b64/abc", "Argument \"b64/abc\": not base64"},
      {"n/x", "nil takes nothing after n/"},
      {"json/{", "Argument \"json/{\": JSON parse error at line 1, column 2"},
  };
  for (const auto& [arg, error] : bad) {
    try {
      ParseTypedArgument(arg);
      ADD_FAILURE() << arg;
    } catch (const ValueInputError& e) {
      EXPECT_NE(std::string(e.what()).find(error), std::string::npos) << e.what();
    }
  }
}

TEST(JsonValues, MulticallParameter) {
  // The second call has no params and gets an empty array, so each struct that goes out has both
  // members.
  const Value p = MulticallParameter(
      R"([{"methodName": "add", "params": [2, 3]}, {"methodName": "system.listMethods"}])");
  EXPECT_EQ(p, Value::Array({
                   Value::Struct({Member{"methodName", Value::String("add")},
                                  Member{"params", Value::Array({Value::Int(2), Value::Int(3)})}}),
                   Value::Struct({Member{"methodName", Value::String("system.listMethods")},
                                  Member{"params", Value::Array()}}),
               }));
  // Refused in turn: no list at the top, an item that is no object, a missing methodName, params
  // that are no list, and the unknown key "param", which would otherwise drop the arguments
  // unnoticed.
  for (const char* bad :
       {"{}", "[1]", R"([{"params": []}])", R"([{"methodName": "a", "params": 1}])",
        R"([{"methodName": "a", "param": []}])"}) {
    EXPECT_THROW(MulticallParameter(bad), ValueInputError) << bad;
  }
}

}  // namespace
}  // namespace brevandt

#pragma once
// XML-RPC values as JSON and back, through nlohmann/json.
//
// Out: nil is null, boolean, int and i8 are JSON's own, double a number with a fraction or
// an exponent, string a string, a struct an object (members in order; a name written twice
// stays twice, and JSON readers take the last), an array an array, dateTime.iso8601
// {"dateTime.iso8601": "<as written>"} and base64 {"base64": "<canonical base64 of the bytes>"}.
//
// In: objects are structs, arrays arrays, whole numbers int (i8 outside 32 bits), other numbers
// double, strings strings, booleans booleans, null nil. An object whose only member is
// "base64" or "dateTime.iso8601" holding a string reads back as that type, so what goes out
// comes back in unchanged.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/errors.h"
#include "xmlrpc/value.h"

namespace brevandt {

using Json = nlohmann::ordered_json;

// A JSON text or a typed argument that does not make a value.
class ValueInputError : public Exception {
 public:
  using Exception::Exception;
};

Json ValueToJson(const xmlrpc::Value& value);
// {"faultCode": ..., "faultString": ...} from a fault struct, in that order, as the server
// typed them.
Json FaultToJson(const xmlrpc::Value& fault);
// A response's params as an array, a fault as its object, a call as
// {"methodName": ..., "params": [...]}.
Json MessageToJson(const xmlrpc::Message& message);
// Indented by two blanks; text that is not UTF-8 shows U+FFFD where it fails.
std::string JsonText(const Json& json);

// Reads a JSON text as a value, without recursion; nesting past kMaxDepth is refused.
xmlrpc::Value ParseJsonValue(std::string_view text);

// Text typed for a value of an XML-RPC type ("int", "i8", "boolean", "double", "string",
// "dateTime.iso8601", "base64", "nil", and "struct" or "array" as JSON), read into `out`; the
// one reading of typed text that the command line's arguments and the window's parameters
// share. Returns why the text is not such a value ("not an integer"), empty when it is. The
// text is read as it stands: the caller trims it where blanks do not count.
std::string ReadTypedText(std::string_view type, std::string_view text, xmlrpc::Value& out);

// A command-line argument: "i/42", "i8/...", "b/true", "d/1.5", "s/text",
// "dt/20261215T08:00:00", "b64/SGVsbG8=", "n/", "json/..."; anything else is a string as it
// stands (so "/tmp/x" and "a/b" are strings).
xmlrpc::Value ParseTypedArgument(std::string_view arg);

// A JSON array of {"methodName": ..., "params": [...]} as the one parameter of
// system.multicall: an array of structs with the members methodName and params.
xmlrpc::Value MulticallParameter(std::string_view json_text);

}  // namespace brevandt

// The demo server's reading of a request: the HTTP head (end, fields, route) and the
// methodCall body, answered as the server answers it.
#include <string>

#include "demo/http.h"
#include "demo/methods.h"
#include "demo/request.h"
#include "fuzz_common.h"

using namespace brevandt::demo;

namespace {

int Depth(const TValue& v) {
  int d = 0;
  if (v.kind() == TValue::Kind::Struct)
    for (const auto& [name, member] : v.AsStruct()) d = std::max(d, Depth(member));
  if (v.kind() == TValue::Kind::Array)
    for (const TValue& item : v.AsArray()) d = std::max(d, Depth(item));
  return v.kind() == TValue::Kind::Struct || v.kind() == TValue::Kind::Array ? d + 1 : d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = brevandt::fuzz::Bytes(data, size);

  std::string_view body = bytes;
  const std::size_t end = FindHeadEnd(bytes);
  if (end != std::string_view::npos) {
    FUZZ_CHECK(end <= size);
    THttpRequest request;
    const int status = ParseRequestHead(bytes.substr(0, end), request);
    if (status == 0) {
      FUZZ_CHECK(request.content_length <= kMaxBodyBytes);
      FUZZ_CHECK(request.minor_version == 0 || request.minor_version == 1);
      FUZZ_CHECK(request.path == "*" || (!request.path.empty() && request.path.front() == '/'));
      Route(request);
      AllowedMethods(request.path);
    } else {
      FUZZ_CHECK(ReasonPhrase(status) != nullptr);
    }
    body = bytes.substr(end);
  }

  try {
    const TMethodCall call = ParseMethodCall(body);
    for (const TValue& v : call.params) FUZZ_CHECK(Depth(v) <= kMaxDepth);
    // Answering costs what the call asks for: skip the record generator and the sleeper,
    // whose size and delay a request chooses by design.
    if (call.name != "demo.records" && call.name != "demo.sleep") {
      TCallReply reply = AnswerCall(body);
      FUZZ_CHECK(reply.body != nullptr);
      std::string text;
      reply.body->Next(text);
      FUZZ_CHECK(text.find("<methodResponse>") != std::string::npos);
    }
  } catch (const TFault& f) {
    FUZZ_CHECK(f.code() == kParseError);
  }
  return 0;
}

// The XML-RPC documents over arbitrary bytes: the questions the window asks of a reply and
// of a request, the request check over the bytes as lines, and the introspection replies.
#include <string>
#include <vector>

#include "fuzz_common.h"
#include "util/intconv.h"
#include "xml/utf8xmlpars.h"
#include "xmlrpc/introspection.h"
#include "xmlrpc/xmlrpc_cli.h"

using namespace brevandt;

namespace {

// The bytes split at line ends as a memo holds them (CR LF, LF or CR).
std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line.push_back(c);
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = brevandt::fuzz::Bytes(data, size);
  const unsigned flags = size > 0 ? data[0] : 0;
  const bool utf8 = flags & 1, pack = flags & 2;

  TXMLRPCResponse response{std::string(text), utf8, pack};
  const bool fault = response.IsFault();
  // The answer of a full scan, whatever shortcut IsFault takes.
  {
    TUtf8ToWideXMLParser scanner;
    scanner.SetUtf8ToWide(utf8);
    scanner.LoadFromView(text);
    scanner.StartScanning();
    bool seen = false;
    while (!seen && scanner.ScanNext())
      seen = scanner.PartType() == ptContent && scanner.Content() == "faultCode";
    FUZZ_CHECK(fault == seen);
  }
  const std::int32_t code = response.FaultCode();
  const std::string fault_string = response.FaultString();
  if (!fault) FUZZ_CHECK(code == 0 && fault_string.empty());
  const std::string shown = response.GetText();
  const std::string raw = response.GetText(false);
  // Undecoded, the display text keeps the length unless runs are packed.
  if (!pack) FUZZ_CHECK(raw.size() == text.size());
  if (!utf8) FUZZ_CHECK(shown == raw);
  for (char c : shown) FUZZ_CHECK(c != '\r' && c != '\n' && c != '\t');

  std::int32_t parsed = 7;
  std::string str = "unchanged";
  response.ParseFault(text, parsed, str);

  TXMLRPCRequest request{std::string(text), utf8, pack};
  const std::string name = request.MethodName();
  request.GetText();
  request.GetText(false);

  const std::vector<std::string> lines = Lines(text);
  const bool is_request = IsXMLRPCRequest(lines);
  if (is_request) FUZZ_CHECK(text.find("methodCall") != std::string_view::npos);

  TXMLRPCListMethods methods{std::string(text), utf8, pack};
  TXMLRPCMethodHelp help{std::string(text), utf8, pack};
  TXMLRPCMethodSignature signature{std::string(text), utf8, pack};
  FUZZ_CHECK(methods.Methods.size() == signature.Signature.size());
  FUZZ_CHECK(methods.Methods.empty() ? help.HelpText.empty()
                                     : help.HelpText == methods.Methods.back());

  // A name taken from a reply goes back into a request text and reads out unchanged,
  // unless it carries what the scanner reshapes (white space runs, references, markup).
  if (!methods.Methods.empty()) {
    const std::string& m = methods.Methods.front();
    const std::string req = MethodHelpRequest(m);
    TXMLRPCRequest again{req, false, false};
    FUZZ_CHECK(again.MethodName() == "system.methodHelp");
    FUZZ_CHECK(IsXMLRPCRequest({req}));
  }
  return 0;
}

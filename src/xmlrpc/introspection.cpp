#include "xmlrpc/introspection.h"

#include "xml/utf8xmlpars.h"

namespace brevandt {

const std::string_view ListMethodsRequestText =
    "<?xml version=\"1.0\"?><methodCall><methodName>system.listMethods</methodName>"
    "</methodCall>";
const std::string_view MethodHelpRequestText =
    "<?xml version=\"1.0\"?><methodCall><methodName>system.methodHelp</methodName><params>"
    "<param><value><string>%s</string></value></param></params></methodCall>";
const std::string_view MethodSignatureRequestText =
    "<?xml version=\"1.0\"?><methodCall><methodName>system.methodSignature</methodName>"
    "<params><param><value><string>%s</string></value></param></params></methodCall>";

namespace {

std::string FillName(std::string_view format, std::string_view name) {
  std::string escaped;
  escaped.reserve(name.size());
  for (char c : name) {
    if (c == '&') {
      escaped += "&amp;";
    } else if (c == '<') {
      escaped += "&lt;";
    } else {
      escaped += c;
    }
  }
  std::size_t at = format.find("%s");
  std::string out(format.substr(0, at));
  out += escaped;
  out += format.substr(at + 2);
  return out;
}

// Every content part of a "string" element, in document order.
template <typename Collect>
void CollectStrings(const TXMLRPCResponse& doc, Collect&& collect) {
  TUtf8ToWideXMLParser scanner;
  scanner.SetUtf8ToWide(doc.Utf8ToWide());
  scanner.LoadFromView(doc.XML());
  scanner.StartScanning();
  while (scanner.ScanNext()) {
    if (scanner.PartType() == ptContent && scanner.ElementName() == "string")
      collect(scanner.Content());
  }
}

}  // namespace

std::string MethodHelpRequest(std::string_view name) {
  return FillName(MethodHelpRequestText, name);
}

std::string MethodSignatureRequest(std::string_view name) {
  return FillName(MethodSignatureRequestText, name);
}

TXMLRPCListMethods::TXMLRPCListMethods(std::string text, bool utf8_to_wide, bool remove_white_space)
    : TXMLRPCResponse(std::move(text), utf8_to_wide, remove_white_space) {
  CollectStrings(*this, [&](const std::string& s) { Methods.push_back(s); });
}

TXMLRPCMethodHelp::TXMLRPCMethodHelp(std::string text, bool utf8_to_wide, bool remove_white_space)
    : TXMLRPCResponse(std::move(text), utf8_to_wide, remove_white_space) {
  CollectStrings(*this, [&](const std::string& s) { HelpText = s; });
}

TXMLRPCMethodSignature::TXMLRPCMethodSignature(std::string text, bool utf8_to_wide,
                                               bool remove_white_space)
    : TXMLRPCResponse(std::move(text), utf8_to_wide, remove_white_space) {
  CollectStrings(*this, [&](const std::string& s) { Signature.push_back(s); });
}

}  // namespace brevandt

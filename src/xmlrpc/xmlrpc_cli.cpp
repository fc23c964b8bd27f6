/*
 * Holds the text of a request or a response and answers questions about it: method name, fault
 * code and string, text for display. No parsed result is kept, so each question scans the stored
 * text again, through ScanParts and a visitor that can stop early. The fault getters ask IsFault
 * first, which tries a cheap search before it scans. One flag, set at construction, governs UTF-8
 * conversion both in the scan and in the display text.
 */
#include "xmlrpc/xmlrpc_cli.h"

#include <optional>

#include "util/intconv.h"
#include "xml/utf8xmlpars.h"

namespace brevandt {

namespace {

// Runs `visit` on every part of `text` until it returns false. The scanner reads the
// text in place: the documents never change their text.
template <typename Visit>
void ScanParts(std::string_view text, bool utf8_to_wide, Visit&& visit) {
  TUtf8ToWideXMLParser scanner;
  scanner.SetUtf8ToWide(utf8_to_wide);
  scanner.LoadFromView(text);
  scanner.StartScanning();
  while (scanner.ScanNext()) {
    if (!visit(scanner)) return;
  }
}

}  // namespace

std::string XmlRpcDisplayText(std::string_view xml, bool decode, bool pack) {
  // Copied or decoded, then white space converted in place: one buffer, written once.
  std::string text;
  if (decode) {
    text.reserve(xml.size());
    Utf8ToNarrow(xml, text);
  } else {
    text.assign(xml);
  }
  CollapseWhitespaceInPlace(text, pack);
  return text;
}

// ---------------------------------------------------------------------------------------

TXMLRPCRequest::TXMLRPCRequest(std::string text, bool utf8_to_wide, bool remove_white_space)
    : xml_(std::move(text)), utf8_to_wide_(utf8_to_wide), remove_white_space_(remove_white_space) {}

// Takes the first content part inside a methodName element and stops there; the result is empty
// when there is none.
std::string TXMLRPCRequest::MethodName() const {
  std::string result;
  ScanParts(xml_, utf8_to_wide_, [&](const TXmlParser& s) {
    if (s.PartType() == ptContent && s.ElementName() == "methodName") {
      result = s.Content();
      return false;
    }
    return true;
  });
  return result;
}

std::string TXMLRPCRequest::GetText() const {
  return GetText(true);
}

std::string TXMLRPCRequest::GetText(bool decode) const {
  // Decoding needs both the caller's wish and the object's flag. GetText() passes true, so there
  // the flag alone decides.
  return XmlRpcDisplayText(xml_, decode && utf8_to_wide_, remove_white_space_);
}

// ---------------------------------------------------------------------------------------

TXMLRPCResponse::TXMLRPCResponse(std::string text, bool utf8_to_wide, bool remove_white_space)
    : TXMLRPCResponse(std::make_shared<const std::string>(std::move(text)), utf8_to_wide,
                      remove_white_space) {}

// A null pointer is replaced by an empty text, so the other methods can dereference xml_ without a
// check. The text is shared, not copied, and const, so its holders cannot change it through these
// pointers.
TXMLRPCResponse::TXMLRPCResponse(std::shared_ptr<const std::string> text, bool utf8_to_wide,
                                 bool remove_white_space)
    : xml_(text ? std::move(text) : std::make_shared<const std::string>()),
      utf8_to_wide_(utf8_to_wide),
      remove_white_space_(remove_white_space) {}

std::string TXMLRPCResponse::GetText() const {
  return GetText(true);
}

std::string TXMLRPCResponse::GetText(bool decode) const {
  return XmlRpcDisplayText(*xml_, decode && utf8_to_wide_, remove_white_space_);
}

namespace {

// True when no content part of `xml` can read "faultCode", decided without a scan: the
// text never spells it, every "&" begins one of the five predefined references (which
// yield no letters), and no byte could decode into a letter through UTF-8 conversion.
// Anything else takes the full scan.
bool CertainlyNoFault(std::string_view xml, bool utf8) {
  if (xml.find("faultCode") != std::string_view::npos) return false;
  for (std::size_t at = xml.find('&'); at != std::string_view::npos; at = xml.find('&', at + 1)) {
    // Five characters hold the longest names, "apos;" and "quot;". Near the end substr gives
    // fewer, so a lone final "&" matches none and leads to the scan. So does "&#102;aultCode",
    // which spells the word only once decoded.
    std::string_view rest = xml.substr(at + 1, 5);
    if (!rest.starts_with("lt;") && !rest.starts_with("gt;") && !rest.starts_with("amp;") &&
        !rest.starts_with("apos;") && !rest.starts_with("quot;"))
      return false;
  }
  if (utf8) {
    for (char c : xml)
      if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

bool TXMLRPCResponse::IsFault() const {
  // Finding the word only leads to the scan, which wants a content part equal to it: "no faultCode
  // here" is not a fault.
  if (CertainlyNoFault(*xml_, utf8_to_wide_)) return false;
  bool fault = false;
  ScanParts(*xml_, utf8_to_wide_, [&](const TXmlParser& s) {
    if (s.PartType() == ptContent && s.Content() == "faultCode") {
      fault = true;
      return false;
    }
    return true;
  });
  return fault;
}

// Visits all parts, so the last int, i4 and string each win. An int is preferred to an i4 whatever
// their order. With no such element, code and str keep what the caller put in them, so callers
// must initialise both.
void TXMLRPCResponse::ParseFault(std::string_view text, std::int32_t& code,
                                 std::string& str) const {
  std::optional<std::int32_t> int_code, i4_code;
  ScanParts(text, utf8_to_wide_, [&](const TXmlParser& s) {
    if (s.PartType() != ptContent) return true;
    const std::string& name = s.ElementName();
    if (name == "int") {
      // Text that TryStrToInt does not accept counts as -1, which still sets the code.
      int_code = TryStrToInt(s.Content()).value_or(-1);
    } else if (name == "i4") {
      i4_code = TryStrToInt(s.Content()).value_or(-1);
    } else if (name == "string") {
      str = s.Content();
    }
    return true;
  });
  if (int_code) {
    code = *int_code;
  } else if (i4_code) {
    code = *i4_code;
  }
}

std::int32_t TXMLRPCResponse::FaultCode() const {
  // Zero is returned for a text that is no fault, and also for a fault without an int or i4, so it
  // does not tell the two apart.
  if (!IsFault()) return 0;
  std::int32_t code = 0;
  std::string str;
  ParseFault(*xml_, code, str);
  return code;
}

std::string TXMLRPCResponse::FaultString() const {
  std::string str;
  if (!IsFault()) return str;
  std::int32_t code = 0;
  ParseFault(*xml_, code, str);
  return str;
}

// ---------------------------------------------------------------------------------------

bool IsXMLRPCRequest(const std::vector<std::string>& lines) {
  std::string text;
  std::size_t total = 0;
  // Two more for each line's CR and LF, so the text is built in one allocation.
  for (const auto& l : lines) total += l.size() + 2;
  text.reserve(total);
  for (const auto& l : lines) {
    text += l;
    text += "\r\n";
  }
  bool method_call = false, method_name = false;
  std::string name;
  // The name is only tested for being empty, so no UTF-8 conversion is asked for. The visitor
  // never stops the scan, since the elements may stand anywhere in the text; unlike in MethodName,
  // the last name found is kept.
  ScanParts(text, false, [&](const TXmlParser& s) {
    const std::string& element = s.ElementName();
    if (s.PartType() == ptContent && element == "methodName") name = s.Content();
    if (element == "methodCall") method_call = true;
    if (element == "methodName") method_name = true;
    return true;
  });
  // Both elements must occur and the last name must not be empty; whether one lies inside the
  // other is not looked at.
  return method_call && !name.empty() && method_name;
}

}  // namespace brevandt

#pragma once
// The client's view of XML-RPC messages. A document holds the text it was given and
// answers questions about it; every question is a fresh scan of the whole text with a
// scanner of its own, comparing element names and contents literally.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace brevandt {

class TXMLRPCRequest {
 public:
  // Scans nothing; cannot fail.
  TXMLRPCRequest(std::string text, bool utf8_to_wide, bool remove_white_space);

  const std::string& XML() const { return xml_; }
  bool Utf8ToWide() const { return utf8_to_wide_; }
  bool RemoveWhiteSpace() const { return remove_white_space_; }

  // Content of the first methodName element; empty when none.
  std::string MethodName() const;
  // The display text: decoded from UTF-8 when the switch is on, on one line, white-space
  // runs packed when the whitespace switch is on.
  std::string GetText() const;
  std::string GetText(bool decode) const;

 private:
  std::string xml_;
  bool utf8_to_wide_;
  bool remove_white_space_;
};

class TXMLRPCResponse {
 public:
  TXMLRPCResponse(std::string text, bool utf8_to_wide, bool remove_white_space);
  // Shares the text with whoever else holds it (it never changes).
  TXMLRPCResponse(std::shared_ptr<const std::string> text, bool utf8_to_wide,
                  bool remove_white_space);
  virtual ~TXMLRPCResponse() = default;

  const std::string& XML() const { return *xml_; }
  const std::shared_ptr<const std::string>& SharedXML() const { return xml_; }
  bool Utf8ToWide() const { return utf8_to_wide_; }
  bool RemoveWhiteSpace() const { return remove_white_space_; }

  std::string GetText() const;
  std::string GetText(bool decode) const;

  // True when some content part is exactly "faultCode".
  bool IsFault() const;
  // Scans `text` and assigns the last "int" content (as an integer, -1 when it does not
  // read as one) to `code` and the last "string" content to `str`; each is left alone when
  // the text holds nothing for it. Where no "int" part exists, the last "i4" part gives
  // the code, as several servers write it so.
  void ParseFault(std::string_view text, std::int32_t& code, std::string& str) const;
  std::int32_t FaultCode() const;
  std::string FaultString() const;

 private:
  std::shared_ptr<const std::string> xml_;
  bool utf8_to_wide_;
  bool remove_white_space_;
};

// True when the lines hold a methodCall element and a methodName element whose (last)
// content is not empty; nesting and order do not matter.
bool IsXMLRPCRequest(const std::vector<std::string>& lines);

// Display text of a message (shared by both document classes).
std::string XmlRpcDisplayText(std::string_view xml, bool decode, bool pack);

}  // namespace brevandt

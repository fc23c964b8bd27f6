#pragma once
// The scanner that can turn UTF-8 character data into the program's narrow text, and the
// text functions used for display and logging. Narrow text is UTF-8 bytes held in
// std::string; wide text is UTF-16 units.
#include <string>
#include <string_view>

#include "xml/xmlparser.h"

namespace brevandt {

class TUtf8ToWideXMLParser : public TXmlParser {
 public:
  bool Utf8ToWide() const { return utf8_to_wide_; }
  void SetUtf8ToWide(bool on) { utf8_to_wide_ = on; }

  using TXmlParser::DecodeText;

 protected:
  // Unchanged, unless the switch is on and the last XML declaration named UTF-8 (in any
  // letter case) or no encoding: then Utf8Decode followed by WideToNarrow.
  void DecodeText(std::string_view text, std::string& out) override;

 private:
  bool utf8_to_wide_ = false;
};

// White space is tab, line feed, carriage return and blank. Without `pack` each such
// character becomes a blank; with it each run becomes one blank. Nothing is trimmed.
std::string CollapseWhitespace(std::string_view text, bool pack);
// The same on `text` itself, without a second buffer.
void CollapseWhitespaceInPlace(std::string& text, bool pack);

// `text` with "&", "<", ">" and '"' written as references, appended to `out`: fit for text
// and attribute values of XML and HTML. With `controls`, characters below U+0020 become
// character references too (an attribute value keeps them that way).
void AppendEscapedXml(std::string_view text, std::string& out, bool controls = false);

// Reads bytes as UTF-8 sequences without rejecting anything: a lead byte announces how
// many bytes follow whatever their values, overlong forms and encoded surrogates pass, and
// a sequence cut off by the end of the text gives U+FFFD.
std::u16string Utf8Decode(std::string_view text);

// UTF-16 to the narrow set (UTF-8); a unit that cannot be encoded (an unpaired
// surrogate) becomes "?".
std::string WideToNarrow(std::u16string_view text);

// WideToNarrow(Utf8Decode(text)) appended to `out`, without the wide copy in between.
void Utf8ToNarrow(std::string_view text, std::string& out);

}  // namespace brevandt

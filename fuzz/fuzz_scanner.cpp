// The XML scanner over arbitrary bytes: every field of every part, with both settings of
// the UTF-8 switch, and the same parts whether the text is copied or read in place.
#include <string>
#include <vector>

#include "fuzz_common.h"
#include "xml/utf8xmlpars.h"

namespace {

using namespace brevandt;

struct Part {
  TPartType type;
  std::string name, content, encoding;
  std::vector<std::string> attrs;  // name, value, name, value ...
  std::size_t start, final;
  bool operator==(const Part&) const = default;
};

bool IsWhite(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

void CheckAttributes(const TAttrList& a) {
  const int n = a.Count();
  FUZZ_CHECK(n >= 0);
  FUZZ_CHECK(a.NameAt(-1).empty() && a.ValueAt(-1).empty());
  FUZZ_CHECK(a.NameAt(n).empty() && a.ValueAt(n).empty());
  for (int i = 0; i < n; ++i) {
    FUZZ_CHECK(!a.NameAt(i).empty());
    if (i + 1 < n) FUZZ_CHECK(!(a.NameAt(i + 1) < a.NameAt(i)));
    // The first entry of a name answers for it.
    int first = i;
    while (first > 0 && a.NameAt(first - 1) == a.NameAt(i)) --first;
    FUZZ_CHECK(a.ValueOf(a.NameAt(i)) == a.ValueAt(first));
  }
}

// Reads every part; checks what holds for each.
std::vector<Part> ReadAll(TUtf8ToWideXMLParser& p, std::size_t size) {
  std::vector<Part> parts;
  p.StartScanning();
  while (p.ScanNext()) {
    Part part{p.PartType(), p.ElementName(), p.Content(), p.Encoding(),
              {},           p.CurStart(),    p.CurFinal()};
    FUZZ_CHECK(part.type >= ptXmlDecl && part.type <= ptCData);
    FUZZ_CHECK(part.start <= part.final);
    const TAttrList& a = p.Attributes();
    CheckAttributes(a);
    for (int i = 0; i < a.Count(); ++i) {
      part.attrs.push_back(a.NameAt(i));
      part.attrs.push_back(a.ValueAt(i));
    }
    if (part.type == ptContent) {
      // Trimmed, runs of white space packed to one blank.
      const std::string& c = part.content;
      FUZZ_CHECK(!c.empty());
      FUZZ_CHECK(c.front() != ' ' && c.back() != ' ');
      for (std::size_t i = 0; i < c.size(); ++i) {
        FUZZ_CHECK(c[i] == ' ' || !IsWhite(c[i]));
        if (c[i] == ' ') FUZZ_CHECK(c[i + 1] != ' ');
      }
    }
    if (part.type == ptXmlDecl) FUZZ_CHECK(!part.encoding.empty());
    parts.push_back(std::move(part));
    // Every part uses up at least one character of the text or of an entity's text.
    FUZZ_CHECK(parts.size() <= size + TXmlParser::kMaxEntityExpansion + 1);
  }
  FUZZ_CHECK(!p.ScanNext());
  return parts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = brevandt::fuzz::Bytes(data, size);
  for (bool utf8 : {false, true}) {
    TUtf8ToWideXMLParser p;
    p.SetUtf8ToWide(utf8);
    p.LoadFromView(text);
    ReadAll(p, size);
  }

  // Copied and read in place: the same parts. The first byte chooses the switch.
  const bool utf8 = size > 0 && (data[0] & 1);
  TUtf8ToWideXMLParser copied, in_place;
  copied.SetUtf8ToWide(utf8);
  in_place.SetUtf8ToWide(utf8);
  FUZZ_CHECK(copied.LoadFromText(text));
  FUZZ_CHECK(in_place.LoadFromView(text));
  FUZZ_CHECK(ReadAll(copied, size) == ReadAll(in_place, size));
  return 0;
}

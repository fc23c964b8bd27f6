/*
 * Drives the scanner as its callers would: load a text, call StartScanning, then call ScanNext
 * until it returns false, reading part type, element name, content and attributes off the parser
 * in between. Those fields belong to the parser and are overwritten as it moves on, so Scan turns
 * a part into a string before asking for the next. Tests about state that outlives a part or a
 * text, such as the encoding, use a parser directly. Hostile input is judged by bounds on parts
 * and bytes. The whitespace and UTF-8 functions at the end are tested without a parser.
 */
#include "xml/xmlparser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fixtures.h"
#include "xml/utf8xmlpars.h"

namespace brevandt {
namespace {

// Keeps the list's own order, so the expected strings also fix the sorting: attributes written as
// type, text, host come out as "host=h,text=S,type=xmlrpc". Nothing is escaped; a comma or equals
// sign inside a value looks like a separator.
std::string Attrs(const TAttrList& a) {
  std::string s;
  for (int i = 0; i < a.Count(); ++i) {
    if (i) s += ",";
    s += a.NameAt(i) + "=" + a.ValueAt(i);
  }
  return s;
}

// One line per part: what a reader would see of it.
std::string Describe(const TXmlParser& p) {
  // Text and CDATA print the element name because the parser keeps the name of the last tag,
  // opening or closing: in <a>x<b>y</b>z</a> the z shows as text[b]=z. A comment leaves the
  // earlier name and content in place, so printing them here would show another part's data.
  switch (p.PartType()) {
    case ptXmlDecl:
      return "decl(" + Attrs(p.Attributes()) + ")";
    case ptComment:
      return "comment";
    case ptPI:
      return "pi " + p.ElementName() + "|" + p.Content();
    case ptDTD:
      return "dtd";
    case ptStartTag:
      return "start " + p.ElementName() + "(" + Attrs(p.Attributes()) + ")";
    case ptEmptyTag:
      return "empty " + p.ElementName() + "(" + Attrs(p.Attributes()) + ")";
    case ptEndTag:
      return "end " + p.ElementName();
    case ptContent:
      return "text[" + p.ElementName() + "]=" + p.Content();
    case ptCData:
      return "cdata[" + p.ElementName() + "]=" + p.Content();
    // An unexpected part type still adds an entry, so it breaks the comparison instead of
    // vanishing from the list.
    default:
      return "none";
  }
}

// Uses a new parser per call, because the encoding survives from one text to the next and would
// otherwise leak between cases.
std::vector<std::string> Scan(std::string_view text, bool utf8 = false) {
  TUtf8ToWideXMLParser p;
  p.SetUtf8ToWide(utf8);
  EXPECT_TRUE(p.LoadFromText(text));
  p.StartScanning();
  std::vector<std::string> parts;
  while (p.ScanNext()) {
    parts.push_back(Describe(p));
    // Stops a scanner that never ends after 10001 parts; the check after the loop then fails,
    // since ScanNext still returns true.
    if (parts.size() > 10000) break;
  }
  // The end has to be stable: one more call after the last part returns false again.
  EXPECT_FALSE(p.ScanNext());
  return parts;
}

using Parts = std::vector<std::string>;

// The text is a std::string so that a row can hold a zero byte: ZeroByteEndsText passes the length
// 17, which is 8 bytes, the zero and 8 more. With a plain literal the second element would be lost
// before the scanner saw it.
struct ScanCase {
  const char* name;
  std::string text;
  Parts parts;
  // GoogleTest finds this by argument-dependent lookup and prints the name where it would
  // otherwise dump the bytes of the struct.
  friend void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }
};

class ScannerCases : public ::testing::TestWithParam<ScanCase> {};

// Conversion from UTF-8 is off here, so bytes arrive as the scanner produced them: &#8364; is
// 0x20AC and shows up as its low byte AC.
TEST_P(ScannerCases, ReportsParts) {
  EXPECT_EQ(Scan(GetParam().text), GetParam().parts);
}

// The row names become test names, so they must be unique and made of letters, digits or
// underscores. Some less obvious rules in the rows: an attribute takes the next quoted text as its
// value, so b=c d='1' gives b=1 and d never appears. A malformed reference such as &#; becomes a
// blank in content, while &#x; in an attribute gives a zero byte. An unknown &nbsp; turns into its
// bare name in content but stays as written in an attribute. <a/ > is an empty tag, <a b/> a start
// tag without attributes.
INSTANTIATE_TEST_SUITE_P(
    Scanner, ScannerCases,
    ::testing::Values(
        ScanCase{
            "TrimmedPackedContentAndNoWhiteSpaceParts",
            "<value>\r\n  <string> a\n  b </string>\r\n</value>",
            {"start value()", "start string()", "text[string]=a b", "end string", "end value"}},
        ScanCase{"EmptyElementsGiveNoContent",
                 "<string></string><string>   </string>",
                 {"start string()", "end string", "start string()", "end string"}},
        ScanCase{
            "ContentCarriesLastTagName",
            "<a>x<b>y</b>z</a>",
            {"start a()", "text[a]=x", "start b()", "text[b]=y", "end b", "text[b]=z", "end a"}},
        ScanCase{"CommentSplitsContent",
                 "<a>x<!-- c -->y</a>",
                 {"start a()", "text[a]=x", "comment", "text[a]=y", "end a"}},
        ScanCase{"PredefinedAndUnknownReferences",
                 "<s>&lt;&amp;&gt;&apos;&quot;</s><a>&nbsp;</a><b c='&nbsp;'/>",
                 {"start s()", "text[s]=<&>'\"", "end s", "start a()", "text[a]=nbsp", "end a",
                  "empty b(c=&nbsp;)"}},
        ScanCase{"ReferenceYieldIsNotExaminedAgain",
                 "<a v='&amp;#65;'>&amp;#65;</a>",
                 {"start a(v=&#65;)", "text[a]=&#65;", "end a"}},
        ScanCase{
            "CharacterReferences",
            "<a>&#65;&#x42;&#X43;|&#12a;|&#;|&#xZZ;|</a><b d='&#65;&#12a;&#x;'/>",
            {"start a()", "text[a]=ABC| | | |", "end a", std::string("empty b(d=A ") + '\0' + ")"}},
        ScanCase{"CharacterReferenceKeepsLowByte",
                 "<a>&#8364;</a>",
                 {"start a()", "text[a]=\xAC", "end a"}},
        ScanCase{
            "StrayAmpersandStaysAndNeverSwallowsMarkup",
            "<a>x & y &b c; &lt</a><b>z&</b>",
            {"start a()", "text[a]=x & y &b c; &lt", "end a", "start b()", "text[b]=z&", "end b"}},
        ScanCase{"LineBreaksInAttributeValuesBecomeBlanks",
                 "<a b='x\ny\r\tz' c=\" q \"/>",
                 {"empty a(b=x y  z,c= q )"}},
        ScanCase{"AttributesOrderedByName",
                 "<outline type='xmlrpc' text='S' host='h'/><a b='1' b='2'/>",
                 {"empty outline(host=h,text=S,type=xmlrpc)", "empty a(b=2,b=1)"}},
        ScanCase{"TagForms",
                 "<br/></a ><a/ ><a b/><a\tb = \"x>y\" >",
                 {"empty br()", "end a", "empty a()", "start a()", "start a(b=x>y)"}},
        ScanCase{"AttributeReadingRules", "<a b=c d='1' e f=\"2\" 9='x'>", {"start a(b=1,e=2)"}},
        ScanCase{"CData",
                 "<a><![CDATA[]]><![CDATA[ x & <y> ]]></a>",
                 {"start a()", "cdata[a]=", "cdata[a]= x & <y> ", "end a"}},
        ScanCase{"DeclarationAndProcessingInstruction",
                 "<?xml version='1.0' encoding='x'?><?xml-stylesheet href='a.css'?><r/>",
                 {"decl(encoding=x,version=1.0)", "pi xml-stylesheet| href='a.css'", "empty r()"}},
        ScanCase{"DeclarationAndDtdClearElementName",
                 "<a>x<?xml version='1.0'?>y<!DOCTYPE a>z<?pi?>w",
                 {"start a()", "text[a]=x", "decl(version=1.0)", "text[]=y", "dtd", "text[]=z",
                  "pi pi|", "text[pi]=w"}},
        ScanCase{"ByteOrderMarkBeforeDeclaration",
                 "\xEF\xBB\xBF<?xml version='1.0'?><a/>",
                 {"text[]=\xEF\xBB\xBF", "decl(version=1.0)", "empty a()"}},
        ScanCase{"ZeroByteEndsText",
                 std::string("<a>x</a>\0<b>y</b>", 17),
                 {"start a()", "text[a]=x", "end a"}},
        ScanCase{"OpenCommentRunsToEnd",
                 "<a>x<!-- never closed <b>",
                 {"start a()", "text[a]=x", "comment"}},
        ScanCase{"OpenCDataRunsToEnd", "<![CDATA[ x <b>", {"cdata[]= x <b>"}},
        ScanCase{"OpenTagAndValueRunToEnd", "<a b='x>", {"start a(b=x>)"}},
        ScanCase{"LoneLessThanAtEnd", "x<", {"text[]=x", "start ()"}},
        ScanCase{"InternalEntitiesReadInPlace",
                 "<!DOCTYPE r [<!ENTITY e \"hello\"><!ENTITY t '<b>x</b>'>]>"
                 "<r a='&e;!'>&e; &t;.</r>",
                 {"dtd", "start r(a=hello!)", "text[r]=hello", "start b()", "text[b]=x", "end b",
                  "text[b]=.", "end r"}},
        ScanCase{"DtdSubsetWithQuotesCommentsAndBrackets",
                 "<!DOCTYPE r SYSTEM \"a>b\" [<!-- ]> --><!ELEMENT r (#PCDATA)>"
                 "<!ENTITY q \"]>\"><?p ]>?>]><r>&q;</r>",
                 {"dtd", "start r()", "text[r]=]>", "end r"}}),
    [](const auto& info) { return std::string(info.param.name); });

// One parser runs through all the texts on purpose, so the order of the expectations matters. A
// text without a declaration leaves the encoding alone; a declaration that names none, or an empty
// one, sets UTF-8.
TEST(Scanner, EncodingFollowsDeclarations) {
  TUtf8ToWideXMLParser p;
  EXPECT_EQ(p.Encoding(), "");
  // Scans to the end before asking, since the declaration is one of the parts, and captures p by
  // reference so that the next call starts from the encoding this one left.
  auto encoding_after = [&](std::string_view text) {
    p.LoadFromText(text);
    p.StartScanning();
    while (p.ScanNext()) {
    }
    return p.Encoding();
  };
  EXPECT_EQ(encoding_after("<a/>"), "");
  EXPECT_EQ(encoding_after("<?xml version='1.0'?>"), "UTF-8");
  EXPECT_EQ(encoding_after("<?xml version='1.0' encoding='iso-8859-1'?>"), "iso-8859-1");
  // The target begins with "xml" but this is a processing instruction, so the value is still the
  // one from the previous line.
  EXPECT_EQ(encoding_after("<?xml-stylesheet href='a.css'?><a/>"), "iso-8859-1");
  EXPECT_EQ(encoding_after("<?xml version='1.0' encoding=''?>"), "UTF-8");
}

// Readers may collect data across parts because a part changes just the fields it sets. The
// attributes of <a> are still there at the text, and the text is still there at the comment.
TEST(Scanner, PartsLeaveFieldsTheyDoNotSetAlone) {
  TUtf8ToWideXMLParser p;
  p.LoadFromText("<a x='1'>text<!-- c --><![CDATA[cd]]></a>");
  p.StartScanning();
  ASSERT_TRUE(p.ScanNext());  // <a>
  ASSERT_TRUE(p.ScanNext());  // text
  EXPECT_EQ(p.Attributes().ValueOf("x"), "1");
  ASSERT_TRUE(p.ScanNext());  // comment
  EXPECT_EQ(p.PartType(), ptComment);
  EXPECT_EQ(p.Content(), "text");
  EXPECT_EQ(p.ElementName(), "a");
  ASSERT_TRUE(p.ScanNext());  // CDATA
  ASSERT_TRUE(p.ScanNext());  // </a>
  EXPECT_EQ(p.PartType(), ptEndTag);
  // The end tag keeps the content of the CDATA before it, so a reader can pick up an element's
  // text when the element closes.
  EXPECT_EQ(p.Content(), "cd");
}

// A missing name and an index out of range both give an empty string, so a caller cannot tell a
// missing attribute from an empty one by its value. Entries with equal names stand last written
// first, and ValueOf takes the first of them.
TEST(Scanner, AttributeListLookups) {
  TUtf8ToWideXMLParser p;
  p.LoadFromText("<outline type='xmlrpc' text='S' host='h' b='2' b='1'/>");
  p.StartScanning();
  ASSERT_TRUE(p.ScanNext());
  const TAttrList& a = p.Attributes();
  EXPECT_EQ(a.Count(), 5);
  EXPECT_EQ(a.ValueOf("port"), "");
  EXPECT_EQ(a.ValueOf("host"), "h");
  EXPECT_EQ(a.ValueOf("type"), "xmlrpc");
  EXPECT_EQ(a.ValueOf("b"), "1");  // the entry placed first: the one written last
  // The valid indexes are 0 to 4; -1 and 5 lie just outside on either side.
  EXPECT_EQ(a.NameAt(-1), "");
  EXPECT_EQ(a.ValueAt(5), "");
}

// Conversion needs three things together: the switch, a declaration already read, and UTF-8 as its
// encoding in upper or lower case. If one is missing, the byte E9 passes unchanged.
TEST(Scanner, Utf8ConversionFollowsSwitchAndEncoding) {
  // A lone Latin-1 byte is a cut-off sequence to the decoder.
  const std::string latin = "<s>caf\xE9</s>";
  // Part 2 is the text, after the declaration and the start tag. E9 announces a sequence of three
  // bytes but the text ends there, so U+FFFD takes its place, written as EF BF BD.
  EXPECT_EQ(Scan("<?xml version='1.0'?>" + latin, true)[2], "text[s]=caf\xEF\xBF\xBD");
  EXPECT_EQ(Scan("<?xml version='1.0' encoding='utf-8'?>" + latin, true)[2],
            "text[s]=caf\xEF\xBF\xBD");
  EXPECT_EQ(Scan("<?xml version='1.0'?>" + latin, false)[2], "text[s]=caf\xE9");
  EXPECT_EQ(Scan("<?xml version='1.0' encoding='ISO-8859-1'?>" + latin, true)[2],
            "text[s]=caf\xE9");
  // Without a declaration the text moves up to part 1.
  EXPECT_EQ(Scan(latin, true)[1], "text[s]=caf\xE9");  // no declaration yet
  // Attribute values and CDATA are translated too; names are not.
  EXPECT_EQ(Scan("<?xml version='1.0'?><\xC0\x80 v='\x80'><![CDATA[\xC3\xA9]]>", true),
            (Parts{"decl(version=1.0)", "start \xC0\x80(v=\xC2\x80)", "cdata[\xC0\x80]=\xC3\xA9"}));
}

// The file really exists and is named both as a path and as a file URL, so a scanner that opened
// either would show its text. A reference to an external entity yields nothing instead: a&x;b&y;c
// reads as abc.
TEST(Scanner, ExternalEntitiesAreNeverRead) {
  test::TempDir dir;
  test::WriteFile(dir / "secret.txt", "TOP-SECRET");
  const std::string file = (dir / "secret.txt").string();
  const std::string doc = "<!DOCTYPE r [<!ENTITY x SYSTEM \"" + file +
                          "\"><!ENTITY y SYSTEM \"file://" + file + "\">]><r a='&x;'>a&x;b&y;c</r>";
  Parts parts = Scan(doc);
  EXPECT_EQ(parts, (Parts{"dtd", "start r(a=)", "text[r]=abc", "end r"}));
}

// Fully expanded, l10 would be 10^10 copies of "lol", about 30 billion bytes, from a text of less
// than a kilobyte.
TEST(Scanner, EntityExpansionIsBounded) {
  // The "billion laughs": ten references per level, ten levels deep.
  std::string dtd = "<!DOCTYPE r [<!ENTITY l0 \"lol\">";
  for (int i = 1; i <= 10; ++i) {
    dtd += "<!ENTITY l" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; ++k) dtd += "&l" + std::to_string(i - 1) + ";";
    dtd += "\">";
  }
  // This entity contains itself and has no finite expansion, so just a limit can end it.
  dtd += "<!ENTITY self \"x&self;\">]>";
  for (const std::string& body : {std::string("<r>&l10;</r>"), std::string("<r a='&l10;'/>"),
                                  std::string("<r>&self;</r><r a='&self;'/>")}) {
    TUtf8ToWideXMLParser p;
    p.LoadFromText(dtd + body);
    p.StartScanning();
    std::size_t total = 0;
    int parts = 0;
    while (p.ScanNext()) {
      // Counts the content after each part, also where the part left it unchanged: the text of <r>
      // counts once more at </r>. The doubled limit below leaves room for that.
      total += p.Content().size();
      for (int i = 0; i < p.Attributes().Count(); ++i) total += p.Attributes().ValueAt(i).size();
      ++parts;
    }
    EXPECT_LE(total, 2 * TXmlParser::kMaxEntityExpansion) << body;
    // Bounds the number of parts as well, since a flood of empty parts would not add to the total.
    EXPECT_LT(parts, 100) << body;
  }
}

// Cuts the document at each byte, so that the end falls inside the byte order mark, the
// declaration, quotes, entity declarations, references and CDATA. What the parts say is not
// checked, just that scanning stops and stays stopped.
TEST(Scanner, EveryTruncationEndsCleanly) {
  const std::string doc =
      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?><!-- c --><?pi data?>"
      "<!DOCTYPE r [<!ENTITY e \"v<b>\"><!ATTLIST r a CDATA 'd'><!ENTITY x SYSTEM \"s\" NDATA n>"
      "<!ENTITY p PUBLIC \"-//p\" 'u'>]>"
      "<methodResponse a='1' b=\"&amp;&e;\"><params><param><value><string>x &lt; y &e; &#65;"
      "</string><![CDATA[cd]]></value></param></params></methodResponse>";
  // Runs from the empty text up to and including the whole document.
  for (std::size_t n = 0; n <= doc.size(); ++n) {
    for (bool utf8 : {false, true}) {
      TUtf8ToWideXMLParser p;
      p.SetUtf8ToWide(utf8);
      // The temporary string is gone after this statement, so the scan depends on the parser
      // holding its own text.
      p.LoadFromText(doc.substr(0, n));  // copied: nothing past the cut is readable
      p.StartScanning();
      int parts = 0;
      while (p.ScanNext() && parts < 1000) ++parts;
      EXPECT_LT(parts, 1000) << n;
      EXPECT_FALSE(p.ScanNext());
    }
  }
}

// No time is measured: a scanner that fell back to quadratic work would show as a test that hardly
// ends. The references closing the first text lack their semicolon and must stay as plain text.
TEST(Scanner, LargeHostileRepliesScanInLinearTime) {
  // At these sizes a search for "<" at every "&", or a sorted insertion per attribute, took
  // minutes; each must now be one pass.
  const std::string amps(8u << 20, '&');
  EXPECT_EQ(Scan("<a>" + amps + "&#1&#1</a>"),
            (Parts{"start a()", "text[a]=" + amps + "&#1&#1", "end a"}));

  // Odd rounds write 1 and even ones 2, so the last b written is 1 and the first is 2. Sorted by
  // name, a stands at 0, the 400000 entries of b at 1 to 400000 and c at 400001.
  std::string tag = "<a";
  for (int i = 0; i < 400000; ++i) tag += i % 2 ? " b='1'" : " b='2'";
  tag += " c='3' a='0'/>";
  TUtf8ToWideXMLParser p;
  p.LoadFromText(tag);
  p.StartScanning();
  ASSERT_TRUE(p.ScanNext());
  const TAttrList& a = p.Attributes();
  ASSERT_EQ(a.Count(), 400002);
  EXPECT_EQ(a.NameAt(0) + a.NameAt(1) + a.NameAt(400000) + a.NameAt(400001), "abbc");
  EXPECT_EQ(a.ValueOf("b"), "1");                                     // the last written
  EXPECT_EQ(a.ValueAt(1) + a.ValueAt(2) + a.ValueAt(400000), "122");  // last written first
}

// Follows one parser through failed loads, repeated scans and a change of text, to show what is
// reset and what stays.
TEST(Scanner, LoadsAndRescans) {
  TUtf8ToWideXMLParser p;
  EXPECT_FALSE(p.ScanNext());  // nothing loaded
  test::TempDir dir;
  test::WriteFile(dir / "a.xml", "<?xml version='1.0' encoding='X'?><a>1</a>");
  EXPECT_FALSE(p.LoadFromFile((dir / "missing.xml").string()));
  p.StartScanning();
  EXPECT_FALSE(p.ScanNext());
  EXPECT_FALSE(p.LoadFromFile(dir.path().string()));  // a folder is no file
  ASSERT_TRUE(p.LoadFromFile((dir / "a.xml").string()));
  // StartScanning goes back to the beginning, so the second round finds the same four parts:
  // declaration, start tag, text and end tag.
  for (int round = 0; round < 2; ++round) {
    p.StartScanning();
    int n = 0;
    while (p.ScanNext()) ++n;
    EXPECT_EQ(n, 4);
  }
  // A new text keeps the encoding; the declared entities go.
  p.LoadFromText("<!DOCTYPE r [<!ENTITY e 'v'>]><r>&e;</r>");
  p.StartScanning();
  // Scans the whole text so that the entity e is declared before the next text replaces this one.
  while (p.ScanNext()) {
  }
  EXPECT_EQ(p.Encoding(), "X");
  p.LoadFromText("<r>&e;</r>");
  p.StartScanning();
  p.ScanNext();
  p.ScanNext();
  // Here e is an unknown reference again, and in content that gives its name; "v" would mean the
  // old declaration had survived.
  EXPECT_EQ(p.Content(), "e");
}

// ---------------------------------------------------------------------------------------

TEST(TextFunctions, CollapseWhitespace) {
  struct Case {
    std::string in;
    // With pack a run of blanks, tabs and line breaks becomes one blank; without it each such byte
    // becomes a blank and the length stays, so "a\r\n  b" keeps four. Neither way trims the ends,
    // and other control bytes such as 0x0B pass unchanged.
    bool pack;
    std::string out;
  } cases[] = {
      {"a\r\n  b", true, "a b"},
      {"a\r\n  b", false, "a    b"},
      {" x ", true, " x "},
      {" x ", false, " x "},
      {"a\tb", false, "a b"},
      {"\t\n\r a\x01\x0B", true, " a\x01\x0B"},
      {"", true, ""},
      {"  \n", true, " "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CollapseWhitespace(c.in, c.pack), c.out) << c.in;
    std::string in_place = c.in;
    CollapseWhitespaceInPlace(in_place, c.pack);
    EXPECT_EQ(in_place, c.out) << c.in;
  }
}

// The decoder does not check that a following byte is a continuation byte. C3 41 gives 0xC0 + 0x41
// - 0x80 = 0x81. A value above U+10FFFF is still split as a surrogate pair in 16-bit arithmetic:
// for 0x110000, 0xD800 + 0x400 gives DC00 as the first unit.
TEST(TextFunctions, Utf8Decode) {
  struct Case {
    std::string in;
    std::u16string out;
  } cases[] = {
      {"", u""},
      {"\xC3\xA9", u"\u00E9"},
      {"\x80", u"\u0080"},
      {"\xC3\x41", u"\u0081"},
      {"\xEF\xBB\xBF", u"\uFEFF"},
      {"\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
      {std::string("\xC0\x80", 2), std::u16string(1, u'\0')},
      {std::string("\xFC\x80\x80\x80\x80\x80", 6), std::u16string(1, u'\0')},
      {"\xED\xA0\xBD", u"\xD83D"},                    // an encoded surrogate passes
      {"\xF4\x90\x80\x80", u"\xDC00\xDC00"},          // above U+10FFFF: wraps, two units
      {"\xFD\xBF\xBF\xBF\xBF\xBF", u"\xD7BF\xDFFF"},  // 0x7FFFFFFF
      {"\xFE\x80\x80\x80\x80\x80", u"\xFFFD"},        // above 0x7FFFFFFF
      {"a\xE2\x82", u"a\xFFFD"},                      // cut off by the end
      {"\xF0", u"\xFFFD"},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8Decode(c.in), c.out);
}

TEST(TextFunctions, WideToNarrowAndTheFusedForm) {
  EXPECT_EQ(WideToNarrow(u"a\u00E9\u20AC\xD83D\xDE00"), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  // Each surrogate without its partner becomes one question mark: a first half followed by x, a
  // second half with no first half before it, and a first half at the end.
  EXPECT_EQ(WideToNarrow(u"\xD83Dx\xDE00\xD83D"), "?x??");
  // The fused form equals the two steps, also where encoded surrogates pair up across
  // sequences and where ASCII runs meet other bytes.
  for (const std::string& s :
       {std::string("plain ascii text of some length"), std::string("\xED\xA0\xBD\xED\xB8\x80"),
        std::string("ab\xC3\xA9\xE9z\x80\xF0\x9F\x98\x80 tail"),
        std::string("\xED\xA0\xBD"
                    "abcdefghij")}) {
    // ED A0 BD ED B8 80 encodes the two halves D83D and DE00 separately; the two steps join them
    // into the four bytes F0 9F 98 80, so the fused form has to look beyond one sequence. The last
    // string is split into two literals because the letters after \xBD would otherwise be read as
    // part of the escape.
    std::string fused;
    Utf8ToNarrow(s, fused);
    EXPECT_EQ(fused, WideToNarrow(Utf8Decode(s))) << s;
  }
}

}  // namespace
}  // namespace brevandt

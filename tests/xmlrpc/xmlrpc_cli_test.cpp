#include "xmlrpc/xmlrpc_cli.h"

#include <gtest/gtest.h>

#include "support/fixtures.h"
#include "xmlrpc/introspection.h"

namespace brevandt {
namespace {

std::string Fault(const std::string& code_value, const std::string& string_value,
                  const std::string& tail = "") {
  return "<?xml version='1.0'?>\n<methodResponse>\n<fault>\n<value><struct>\n<member>\n"
         "<name>faultCode</name>\n<value>" +
         code_value + "</value>\n</member>\n<member>\n<name>faultString</name>\n<value>" +
         string_value + "</value>\n</member>\n" + tail +
         "</struct></value>\n</fault>\n</methodResponse>\n";
}

struct FaultCase {
  const char* name;
  std::string text;
  bool fault;
  std::int32_t code;
  std::string string;
  friend void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }
};

class ResponseFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(ResponseFaults, ReadsFaultStateCodeAndString) {
  const FaultCase& c = GetParam();
  TXMLRPCResponse r(c.text, false, false);
  EXPECT_EQ(r.IsFault(), c.fault);
  EXPECT_EQ(r.FaultCode(), c.code);
  EXPECT_EQ(r.FaultString(), c.string);
}

INSTANTIATE_TEST_SUITE_P(
    Response, ResponseFaults,
    ::testing::Values(
        FaultCase{"Empty", "", false, 0, ""},
        FaultCase{"UsualForm", Fault("<int>4</int>", "<string>Too many parameters</string>"), true,
                  4, "Too many parameters"},
        FaultCase{"PythonServer", test::ReadFixture("replies/fault.xml"), true, 1,
                  "<class 'ValueError'>:bad value"},
        FaultCase{"SuccessWithoutFault", test::ReadFixture("replies/struct.xml"), false, 0, ""},
        FaultCase{"ResultStringFaultCodeCountsAsFault",
                  "<methodResponse><params><param><value><int>9</int></value></param><param>"
                  "<value><string>faultCode</string></value></param></params></methodResponse>",
                  true, 9, "faultCode"},
        FaultCase{"MemberNameInOtherCaseIsNoFault",
                  "<struct><member><name>FaultCode</name><value><int>4</int></value></member>"
                  "</struct>",
                  false, 0, ""},
        FaultCase{"BareValueStringGivesEmptyString", Fault("<int>4</int>", "oops"), true, 4, ""},
        FaultCase{"CodeThatIsNoNumber", Fault("<int>four</int>", "<string>s</string>"), true, -1,
                  "s"},
        FaultCase{"HexadecimalCode", Fault("<int>$10</int>", "<string>s</string>"), true, 16, "s"},
        FaultCase{"LaterMembersReplaceTheFaultsOwn",
                  Fault("<int>4</int>", "<string>s</string>",
                        "<member><name>x</name><value><int>5</int></value></member><member>"
                        "<name>y</name><value><string>later</string></value></member>"),
                  true, 5, "later"},
        FaultCase{"CodeWrittenWithI4", Fault("<i4>-32601</i4>", "<string>no method</string>"), true,
                  -32601, "no method"},
        FaultCase{"IntWinsOverI4",
                  Fault("<i4>1</i4>", "<string>s</string>",
                        "<member><name>x</name><value><int>2</int></value></member>"),
                  true, 2, "s"},
        FaultCase{"NoCodeAtAll", Fault("<double>1.5</double>", "<string>s</string>"), true, 0, "s"},
        FaultCase{"CDataIsNoContentPart", "<name><![CDATA[faultCode]]></name><int>1</int>", false,
                  0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Response, ParseFaultLeavesWhatItDoesNotFind) {
  TXMLRPCResponse r("", false, false);
  std::int32_t code = 77;
  std::string str = "keep";
  r.ParseFault("<a>nothing here</a>", code, str);
  EXPECT_EQ(code, 77);
  EXPECT_EQ(str, "keep");
  r.ParseFault("<int>3</int>", code, str);
  EXPECT_EQ(code, 3);
  EXPECT_EQ(str, "keep");
}

TEST(Documents, GetTextFollowsBothSwitches) {
  const std::string xml = "<a>\r\n  <b>x</b>\r\n</a>";
  EXPECT_EQ(TXMLRPCResponse(xml, false, false).GetText(), "<a>    <b>x</b>  </a>");
  EXPECT_EQ(TXMLRPCResponse(xml, false, true).GetText(), "<a> <b>x</b> </a>");
  EXPECT_EQ(TXMLRPCResponse(xml, false, false).GetText().size(), xml.size());

  // Decoding happens only when both the argument and the switch are on.
  const std::string bytes = "<s>\xC3\xA9\x80\tz</s>";
  const std::string decoded = "<s>\xC3\xA9\xC2\x80 z</s>";
  const std::string plain = "<s>\xC3\xA9\x80 z</s>";
  EXPECT_EQ(TXMLRPCResponse(bytes, true, false).GetText(), decoded);
  EXPECT_EQ(TXMLRPCResponse(bytes, true, false).GetText(true), decoded);
  EXPECT_EQ(TXMLRPCResponse(bytes, true, false).GetText(false), plain);
  EXPECT_EQ(TXMLRPCResponse(bytes, false, false).GetText(true), plain);
  EXPECT_EQ(TXMLRPCRequest(bytes, true, true).GetText(), decoded);
  EXPECT_EQ(TXMLRPCRequest(bytes, true, true).GetText(false), plain);
  EXPECT_EQ(TXMLRPCRequest("", true, true).GetText(), "");
}

TEST(Documents, NonAsciiReplyFromPython) {
  const std::string xml = test::ReadFixture("replies/nonascii.xml");
  TXMLRPCResponse r(xml, true, true);
  EXPECT_FALSE(r.IsFault());
  EXPECT_NE(r.GetText().find("<string>Gr\xC3\xBC\xC3\x9F"
                             "e, \xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x98\x80</string>"),
            std::string::npos);
  TXMLRPCMethodHelp h(xml, true, true);
  EXPECT_EQ(h.HelpText,
            "Gr\xC3\xBC\xC3\x9F"
            "e, \xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x98\x80");
}

TEST(Request, MethodName) {
  const std::string tmpl =
      "<?xml version=\"1.0\"?>\r\n<methodCall>\r\n<methodName><!-- Method name Here!! "
      "--></methodName>\r\n"
      "<params><param>\r\n</param></params>\r\n</methodCall>\r\n";
  EXPECT_EQ(TXMLRPCRequest("", false, false).MethodName(), "");
  EXPECT_EQ(TXMLRPCRequest(tmpl, false, false).MethodName(), "");
  EXPECT_EQ(TXMLRPCRequest("<methodCall><methodName> a.b </methodName><methodName>c</methodName>",
                           false, false)
                .MethodName(),
            "a.b");
}

TEST(Request, IsXMLRPCRequest) {
  using Lines = std::vector<std::string>;
  EXPECT_FALSE(IsXMLRPCRequest(Lines{}));
  EXPECT_FALSE(IsXMLRPCRequest(Lines{"<?xml version=\"1.0\"?>", "<methodCall>",
                                     "<methodName><!-- Method name Here!! --></methodName>",
                                     "</methodCall>"}));
  EXPECT_TRUE(IsXMLRPCRequest(Lines{"<methodCall>", "<methodName>", "  system.listMethods",
                                    "</methodName>", "</methodCall>"}));
  // Only content parts set the name: an element that yields none leaves the earlier one.
  EXPECT_TRUE(IsXMLRPCRequest(
      Lines{"<methodCall><methodName>a</methodName><methodName>&#32;</methodName></methodCall>"}));
  EXPECT_TRUE(IsXMLRPCRequest(Lines{
      "<methodCall><methodName><!-- c --></methodName><methodName>b</methodName></methodCall>"}));
  // No methodCall anywhere: a reply that happens to hold a methodName.
  EXPECT_FALSE(
      IsXMLRPCRequest(Lines{"<methodResponse><methodName>a</methodName></methodResponse>"}));
  // Nesting and order do not matter.
  EXPECT_TRUE(IsXMLRPCRequest(Lines{"<methodName>a</methodName>", "<methodCall/>"}));
}

// ---------------------------------------------------------------------------------------

TEST(Introspection, RequestTexts) {
  EXPECT_EQ(ListMethodsRequestText.size(), 89u);
  EXPECT_EQ(MethodHelpRequestText.size(), 154u);
  EXPECT_EQ(MethodSignatureRequestText.size(), 159u);
  EXPECT_EQ(MethodHelpRequest("sys.a_b:c/d9"),
            "<?xml version=\"1.0\"?><methodCall><methodName>system.methodHelp</methodName><params>"
            "<param><value><string>sys.a_b:c/d9</string></value></param></params></methodCall>");
  EXPECT_NE(MethodSignatureRequest("a&b<c>\"'").find("<string>a&amp;b&lt;c>\"'</string>"),
            std::string::npos);
  EXPECT_TRUE(TXMLRPCRequest(MethodSignatureRequest("x"), false, false).MethodName() ==
              "system.methodSignature");
}

TEST(Introspection, ListMethods) {
  TXMLRPCListMethods python(test::ReadFixture("replies/listmethods.xml"), false, false);
  EXPECT_EQ(python.Methods, (std::vector<std::string>{"add", "boom", "hello", "listing", "record",
                                                      "system.listMethods", "system.methodHelp",
                                                      "system.methodSignature"}));
  TXMLRPCListMethods dup(
      "<array><data><value><string>b</string></value><value><string>a</string>"
      "</value><value><string>b</string></value></data></array>",
      false, false);
  EXPECT_EQ(dup.Methods, (std::vector<std::string>{"b", "a", "b"}));
  TXMLRPCListMethods bare("<array><data><value>a</value><value>b</value></data></array>", false,
                          false);
  EXPECT_TRUE(bare.Methods.empty());
  TXMLRPCListMethods fault(Fault("<int>1</int>", "<string>denied</string>"), false, false);
  EXPECT_TRUE(fault.IsFault());
  EXPECT_EQ(fault.Methods, std::vector<std::string>{"denied"});
}

TEST(Introspection, MethodHelp) {
  // The window hands over the reply with its white space converted.
  TXMLRPCResponse reply(test::ReadFixture("replies/methodhelp.xml"), false, false);
  TXMLRPCMethodHelp help(reply.GetText(false), false, false);
  EXPECT_EQ(help.HelpText, "Add two integers. Returns their sum.");
  EXPECT_TRUE(TXMLRPCMethodHelp("<value>x</value>", false, false).HelpText.empty());
  EXPECT_EQ(TXMLRPCMethodHelp("<string>a</string><string>b</string>", false, false).HelpText, "b");
  EXPECT_EQ(
      TXMLRPCMethodHelp(Fault("<int>1</int>", "<string>no help</string>"), false, false).HelpText,
      "no help");
}

TEST(Introspection, MethodSignature) {
  TXMLRPCMethodSignature two(
      "<array><data><value><array><data><value><string>int</string></value><value><string>int"
      "</string></value></data></array></value><value><array><data><value><string>string</string>"
      "</value></data></array></value></data></array>",
      false, false);
  EXPECT_EQ(two.Signature, (std::vector<std::string>{"int", "int", "string"}));
  TXMLRPCMethodSignature python(test::ReadFixture("replies/methodsignature.xml"), false, false);
  EXPECT_EQ(python.Signature, std::vector<std::string>{"signatures not supported"});
}

}  // namespace
}  // namespace brevandt

namespace brevandt {
namespace {

// Contents that spell "faultCode" only after references or UTF-8 decoding are still found.
TEST(Response, FaultCodeAssembledFromReferencesOrOverlongBytes) {
  const std::string tail = "</name><int>7</int><string>s</string>";
  struct Case {
    std::string name_content;
    bool utf8;
  } cases[] = {
      {"&fault;Code", false},     // an unknown name yields itself
      {"&#102;aultCode", false},  // a character reference
      {"f&#x61;ultCode", true},
      {"\xC1\xA6"
       "aultCode",
       true},  // an overlong "f" decodes to "f"
  };
  for (const auto& c : cases) {
    TXMLRPCResponse r("<?xml version='1.0'?><name>" + c.name_content + tail, c.utf8, false);
    EXPECT_TRUE(r.IsFault()) << c.name_content;
    EXPECT_EQ(r.FaultCode(), 7) << c.name_content;
  }
  EXPECT_FALSE(TXMLRPCResponse("<?xml version='1.0'?><name>\xC1\xA6"
                               "aultCode" +
                                   tail,
                               false, false)
                   .IsFault());
  EXPECT_FALSE(TXMLRPCResponse("<name>&lt;faultCode</name>", false, false).IsFault());
}

}  // namespace
}  // namespace brevandt

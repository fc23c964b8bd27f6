#include "exchange/result_text.h"

#include <gtest/gtest.h>

#include "xmlrpc/introspection.h"

namespace brevandt {
namespace {

TEST(ResultText, SignatureLinesNumberTheParametersFromOne) {
  EXPECT_EQ(SignatureLines({"int", "string", "array"}),
            (std::vector<std::string>{"return int", "param#1 string", "param#2 array"}));
  EXPECT_TRUE(SignatureLines({}).empty());
  EXPECT_EQ(JoinLines(SignatureLines({"int", "string"}), "\r\n"),
            "return int\r\nparam#1 string\r\n");
  EXPECT_EQ(JoinLines({}, "\n"), "");
}

TEST(ResultText, FaultLineAndIntrospectionUnderTheReplysSwitches) {
  const std::string fault =
      "<methodResponse><fault><value><struct><member><name>faultCode</name><value><int>4</int>"
      "</value></member><member><name>faultString</name><value><string>Too  many</string>"
      "</value></member></struct></value></fault></methodResponse>";
  EXPECT_EQ(FaultLine(TXMLRPCResponse(fault, false, false)), "#4 : Too many");
  // Read again as a method help document: the reply's text with its white space packed
  // under the reply's switch, and both switches kept.
  auto packed =
      ReadIntrospection<TXMLRPCMethodHelp>(std::make_unique<TXMLRPCResponse>(fault, true, true));
  EXPECT_TRUE(packed->RemoveWhiteSpace());
  EXPECT_TRUE(packed->Utf8ToWide());
  EXPECT_NE(packed->XML().find("<string>Too many</string>"), std::string::npos);
  EXPECT_EQ(packed->HelpText, "Too many");
}

// The Wire view shows both bodies: the request's as posted, the reply's as it came, each cut
// after `max_body` bytes with a line saying how many more there were.
TEST(ResultText, WireTextShowsBothBodies) {
  const std::string call = "<methodCall><methodName>add</methodName></methodCall>";
  TWireRecord wire;
  wire.target = "127.0.0.1:8000";
  wire.request_head = "POST /RPC2 HTTP/1.0\r\nContent-Length: 53\r\n\r\n";
  wire.request_body_size = call.size();
  wire.reply_head = "HTTP/1.0 200 OK\r\n\r\n";
  wire.reply_body_size = 13;
  const struct {
    std::string request;
    std::size_t max_body;
    std::string sent;  // from the body's size to the reply
  } cases[] = {
      {call, 1000, "(body: 53 bytes)\n" + call + "\n\n< HTTP"},
      {call + "\n", 1000, "(body: 53 bytes)\n" + call + "\n\n< HTTP"},
      {call, 12, "(body: 53 bytes)\n<methodCall>\n... (41 bytes more)\n\n< HTTP"},
      // A control character shows as an escape.
      {"a\x1b[31mb", 1000, "(body: 53 bytes)\na\\x1b[31mb\n\n< HTTP"},
      {"", 1000, "(body: 53 bytes)\n\n< HTTP"},
  };
  for (const auto& c : cases) {
    const std::string text = WireText(wire, c.request, "<params/>text", c.max_body);
    const std::size_t from = text.find("> (body: ");
    ASSERT_NE(from, std::string::npos) << text;
    EXPECT_EQ(text.substr(from + 2, c.sent.size()), c.sent) << text;
    const std::string received =
        c.max_body < 13 ? "<params/>tex\n... (1 bytes more)" : "<params/>text";
    EXPECT_EQ(text.substr(text.size() - received.size()), received) << text;
  }
}

}  // namespace
}  // namespace brevandt

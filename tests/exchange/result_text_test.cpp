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

}  // namespace
}  // namespace brevandt

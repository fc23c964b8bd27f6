// The demo server's reading of calls, its values and its methods, without a socket.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "demo/methods.h"
#include "demo/request.h"
#include "demo/value.h"
#include "xmlrpc/value.h"
#include "xmlrpc/xmlrpc_cli.h"

namespace brevandt::demo {
namespace {

// Checks the demo server's request reader, value writer and method answers by plain function
// calls, with no connection opened. Call builds a request from ready-made value XML, ParseOne
// takes one value through ParseMethodCall, and ResultValue cuts the value out of a result reply
// and hands it to ParseOne. Ask runs a request through AnswerCall and drains the body into a
// string, which those helpers or the client's TXMLRPCResponse then read. The parsing tests call
// the reader directly, while the method tests go through the whole answer.
std::string Call(const std::string& method, const std::vector<std::string>& values) {
  // Nothing is escaped here, so a case can hand in broken XML such as <value><int>1</i4></value>
  // and have it reach the parser as written.
  std::string s =
      "<?xml version=\"1.0\"?>\n<methodCall>\n<methodName>" + method + "</methodName>\n<params>\n";
  for (const auto& v : values) s += "<param>" + v + "</param>\n";
  return s + "</params>\n</methodCall>\n";
}

// A malformed value makes ParseMethodCall throw a TFault, which passes through here and fails the
// calling test. The count is checked with EXPECT because ASSERT works only in functions returning
// void.
TValue ParseOne(const std::string& value_xml) {
  TMethodCall call = ParseMethodCall(Call("demo.echo", {value_xml}));
  EXPECT_EQ(call.params.size(), 1u);
  // Without this test a call that came back with no parameters would be indexed past its end.
  return call.params.empty() ? TValue() : call.params[0];
}

// The value of a result reply, read back through the request reader.
TValue ResultValue(const std::string& reply) {
  // The line breaks are part of both marks, so the layout of the reply matters. From
  // "<param>\n<value><int>-2</int></value>\n</param>" the cut leaves
  // "<value><int>-2</int></value>". The opening mark cannot match "<params>", and the last closing
  // mark is taken.
  const std::string open = "<param>\n", close = "\n</param>";
  const std::size_t from = reply.find(open) + open.size();
  return ParseOne(reply.substr(from, reply.rfind(close) - from));
}

TEST(DemoValues, ReadsEveryType) {
  using M = TValue::Members;
  // Some rows pin leniency: bare text has its outer whitespace dropped and inner runs reduced to
  // one space, while CDATA keeps its spaces. Second 60 is accepted, and so is base64 with padding
  // left off. "SG=" holds S = 18 and G = 6, so its one byte is 18 * 4 + 6 / 16 = 72, the letter H.
  // The last row has two members named "a", and both must survive in their order.
  const struct {
    std::string xml;
    TValue expected;
  } cases[] = {
      {"<value><int>-7</int></value>", TValue::Int(-7)},
      {"<value><i4>+12</i4></value>", TValue::Int(12)},
      {"<value><int>-2147483648</int></value>", TValue::Int(INT32_MIN)},
      {"<value><boolean>1</boolean></value>", TValue::Boolean(true)},
      {"<value><boolean>0</boolean></value>", TValue::Boolean(false)},
      {"<value>\n  bare \t text\n</value>", TValue::String("bare text")},
      {"<value/>", TValue::String("")},
      {"<value></value>", TValue::String("")},
      {"<value><string/></value>", TValue::String("")},
      {"<value><string>a &amp; &lt;b&gt; &#65;</string></value>", TValue::String("a & <b> A")},
      {"<value><string><![CDATA[ x <y>  ]]></string></value>", TValue::String(" x <y>  ")},
      {"<value><!-- note --><int>1</int><?pi x?></value>", TValue::Int(1)},
      {"<value><double>-0.5</double></value>", TValue::Double(-0.5)},
      {"<value><double>1e3</double></value>", TValue::Double(1000.0)},
      {"<value><dateTime.iso8601>20240131T08:30:00</dateTime.iso8601></value>",
       TValue::DateTime("20240131T08:30:00")},
      {"<value><dateTime.iso8601>2024-01-31T23:59:60</dateTime.iso8601></value>",
       TValue::DateTime("2024-01-31T23:59:60")},
      {"<value><dateTime.iso8601>20240131T083000Z</dateTime.iso8601></value>",
       TValue::DateTime("20240131T083000Z")},
      {"<value><base64>SGVs\n bG8=</base64></value>", TValue::Base64("Hello")},
      {"<value><base64>SGk</base64></value>", TValue::Base64("Hi")},
      {"<value><base64>SG=</base64></value>", TValue::Base64("H")},
      {"<value><boolean>true</boolean></value>", TValue::Boolean(true)},
      {"<value><i8>-9223372036854775808</i8></value>", TValue::I8(INT64_MIN)},
      {"<value><ex:nil/></value>", TValue::Nil()},
      {"<value><base64/></value>", TValue::Base64("")},
      {"<value><struct/></value>", TValue::Struct({})},
      {"<value><array><data/></array></value>", TValue::Array({})},
      {"<value><struct><member><name>a</name><value><int>1</int></value></member>"
       "<member><name/><value><array><data><value>x</value><value><struct></struct></value></"
       "data></array></value>"
       "</member><member><name>a</name><value/></member></struct></value>",
       TValue::Struct(M{{"a", TValue::Int(1)},
                        {"", TValue::Array({TValue::String("x"), TValue::Struct({})})},
                        {"a", TValue::String("")}})},
  };
  // EXPECT lets the remaining rows run after a mismatch, and the XML is printed to tell which row
  // failed.
  for (const auto& c : cases) EXPECT_EQ(ParseOne(c.xml), c.expected) << c.xml;
}

TEST(DemoValues, WritesWhatItReads) {
  // Every type, escaping, nesting: what the server writes reads back as the same value.
  const TValue v = ParseOne(
      "<value><struct>"
      "<member><name>t &lt;&amp;&gt;</name><value><string>Fish &amp; Chips &lt;daily&gt; "
      "\xC3\xBC</string></value></member>"
      "<member><name>n</name><value><i4>-42</i4></value></member>"
      "<member><name>d</name><value><double>0.1</double></value></member>"
      "<member><name>big</name><value><double>1e300</double></value></member>"
      "<member><name>b</name><value><boolean>1</boolean></value></member>"
      "<member><name>when</name><value><dateTime.iso8601>19980717T14:08:55</dateTime.iso8601></"
      "value></member>"
      "<member><name>raw</name><value><base64>AP8Q</base64></value></member>"
      "<member><name>list</name><value><array><data><value>plain</value><value><array><data/></"
      "array></value>"
      "</data></array></value></member>"
      "</struct></value>");
  // Stops here if the kind is wrong, because the next line reads v as a struct.
  ASSERT_EQ(v.kind(), TValue::Kind::Struct);
  // Member 6, counted from 0, is "raw". AP8Q stands for 0, 15, 60, 16 in six-bit groups, which
  // regroup to the bytes 00 FF 10. The length 3 is given because the leading zero byte would
  // otherwise end the literal at once.
  EXPECT_EQ(v.AsStruct().at(6).second.AsText(), std::string("\x00\xFF\x10", 3));
  // WriteValue produces the request's value, so AnswerCall has to read the writer's own output
  // before demo.echo can return it.
  TCallReply reply = AnswerCall(Call("demo.echo", {[&] {
                                       std::string s;
                                       WriteValue(v, s);
                                       return s;
                                     }()}));
  // Values are compared, not texts: a double may be spelled differently after the trip, such as
  // 1e300, as long as it reads back equal.
  EXPECT_EQ(ResultValue(ReadAll(*reply.body)), v);
}

TEST(DemoValues, TextForms) {
  // A whole number keeps a decimal point and one zero, so its text still looks like a double.
  EXPECT_EQ(FormatDouble(2.0), "2.0");
  EXPECT_EQ(FormatDouble(0.1), "0.1");
  EXPECT_EQ(FormatDouble(-79.19), "-79.19");
  // Large and small numbers are written out in plain digits, since XML-RPC doubles have no
  // exponent form. 1e21 becomes a 1 with 21 zeros, and 1.5e-7 below needs eight decimals.
  EXPECT_EQ(FormatDouble(1e21), "1000000000000000000000.0");
  EXPECT_EQ(FormatDouble(1.5e-7), "0.00000015");

  // The server's base64 reads back through the client's decoder.
  for (std::string bytes :
       {std::string(), std::string("\0", 1), std::string("\xFF\x00", 2), std::string("abc"),
        std::string("abcd"), std::string("\x01\x02\x03\xFE\xFD")}) {
    // A new string for each round keeps bytes of the previous one from hiding a decoder that
    // leaves its output alone. The inputs are 0 to 5 bytes long, so every remainder of a division
    // by 3, and with it every padding length, occurs.
    std::string back;
    EXPECT_TRUE(xmlrpc::DecodeBase64(EncodeBase64(bytes), back));
    EXPECT_EQ(back, bytes);
  }
  // A round trip alone would not notice an encoder and decoder sharing the same mistake, so one
  // known text is fixed. Five bytes make a full group of three and a group of two, hence eight
  // characters with one "=".
  EXPECT_EQ(EncodeBase64("Hello"), "SGVsbG8=");
}

TEST(DemoRequests, MalformedRequestsAreParseErrors) {
  std::string deep = "<value><int>1</int></value>";
  // Wraps the int in kMaxDepth + 1 arrays, one more than the accepted nesting tried at the end of
  // this test.
  for (int i = 0; i < kMaxDepth + 1; ++i)
    deep = "<value><array><data>" + deep + "</data></array></value>";
  std::string many = "<value><array><data>";
  // The <= gives kMaxValues + 1 elements, so the limit is passed whether or not the surrounding
  // array is counted as a value too.
  for (std::size_t i = 0; i <= kMaxValues; ++i) many += "<value/>";
  many += "</data></array></value>";

  // Several rows sit right at a border: 2147483648 is one above the largest 32-bit int,
  // 9223372036854775808 one above the largest 64-bit one, and 20230229 names a day that 2023, not
  // a leap year, does not have.
  const struct {
    // The message leaves out the "parse error: " prefix, which the comparison below adds for every
    // row.
    std::string request, message;
  } cases[] = {
      {"", "expected <methodCall>, found the end of the text"},
      {"this is not XML", "expected <methodCall>, found text \"this is not XML\""},
      {"<methodResponse><params/></methodResponse>",
       "expected <methodCall>, found <methodResponse>"},
      {"<methodCall></methodCall>", "no methodName"},
      {"<methodCall><params/></methodCall>", "no methodName"},
      {"<methodCall><methodName><!-- x --></methodName></methodCall>", "empty methodName"},
      {"<methodCall><methodName>a</methodName></methodCall><x/>",
       "expected the end of the text, found <x/>"},
      {"<methodCall><methodName>a</methodName><params><param></param></params></methodCall>",
       "expected <value>, found </param>"},
      {"<methodCall><methodName>a</methodName><params><param><value>x</value>",
       "expected </param>, found the end of the text"},
      {"<!DOCTYPE x [<!ENTITY e \"y\">]><methodCall><methodName>a</methodName></methodCall>",
       "document type declarations are not accepted"},
      {Call("a", {"<value><int>1</i4></value>"}), "expected </int>, found </i4>"},
      {Call("a", {"<value><int>abc</int></value>"}), "\"abc\" is not an int"},
      {Call("a", {"<value><int>2147483648</int></value>"}), "\"2147483648\" is not an int"},
      {Call("a", {"<value><int>+-1</int></value>"}), "\"+-1\" is not an int"},
      {Call("a", {"<value><int>1.5</int></value>"}), "\"1.5\" is not an int"},
      {Call("a", {"<value><int/></value>"}), "\"\" is not an int"},
      {Call("a", {"<value><boolean>2</boolean></value>"}), "\"2\" is not a boolean"},
      {Call("a", {"<value><double>nan</double></value>"}), "\"nan\" is not a double"},
      {Call("a", {"<value><double>1e999</double></value>"}), "\"1e999\" is not a double"},
      {Call("a", {"<value><dateTime.iso8601>yesterday</dateTime.iso8601></value>"}),
       "\"yesterday\" is not a dateTime.iso8601"},
      {Call("a", {"<value><dateTime.iso8601>20241301T00:00:00</dateTime.iso8601></value>"}),
       "\"20241301T00:00:00\" is not a dateTime.iso8601"},
      {Call("a", {"<value><dateTime.iso8601>20230229T00:00:00</dateTime.iso8601></value>"}),
       "\"20230229T00:00:00\" is not a dateTime.iso8601"},
      {Call("a", {"<value><boolean>yes</boolean></value>"}), "\"yes\" is not a boolean"},
      {Call("a", {"<value><base64>!!</base64></value>"}), "invalid base64"},
      {Call("a", {"<value><base64>S</base64></value>"}), "invalid base64"},
      {Call("a", {"<value><base64>SG=k</base64></value>"}), "invalid base64"},
      {Call("a", {"<value><base64>SGVsbG8==</base64></value>"}), "invalid base64"},
      {Call("a", {"<value><null/></value>"}), "unknown value type <null>"},
      {Call("a", {"<value><nil>x</nil></value>"}), "text in <nil>"},
      {Call("a", {"<value><i8>9223372036854775808</i8></value>"}),
       "\"9223372036854775808\" is not an i8"},
      {Call("a", {"<value><struct><member><value/></member></struct></value>"}),
       "expected <name>, found <value/>"},
      {Call("a", {"<value><array><value/></array></value>"}), "expected <data>, found <value/>"},
      {Call("a", {"<value><string>a</string>b</value>"}), "expected </value>, found text \"b\""},
      {Call("a", {deep}), "values nested more than 64 deep"},
      {Call("a", {many}), "more than 500000 values"},
  };
  for (const auto& c : cases) {
    try {
      ParseMethodCall(c.request);
      // Reached only when nothing was thrown. The request is cut to 200 characters because the row
      // with too many values runs to megabytes.
      ADD_FAILURE() << "no fault for " << c.request.substr(0, 200);
    } catch (const TFault& f) {
      EXPECT_EQ(f.code(), kParseError);
      // The whole text is compared, so a changed wording in the parser has to be changed in the
      // table as well.
      EXPECT_EQ(f.what(), "parse error: " + c.message) << c.request.substr(0, 200);
    }
  }
  // One level less than the limit is fine.
  std::string ok = "<value><int>1</int></value>";
  // Exactly kMaxDepth arrays around the int. With the kMaxDepth + 1 above, this fixes the limit
  // from both sides.
  for (int i = 0; i < kMaxDepth; ++i) ok = "<value><array><data>" + ok + "</data></array></value>";
  EXPECT_NO_THROW(ParseMethodCall(Call("a", {ok})));
}

TEST(DemoRequests, NameAndParamsAround) {
  // What surrounds the call must not matter: a UTF-8 byte order mark, the XML declaration, a
  // comment, CRLF line ends and spaces around the method name.
  TMethodCall c = ParseMethodCall(
      "\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n<!-- a call -->\r\n<methodCall>\r\n  <methodName> "
      "demo.add </methodName>\r\n"
      "  <params>\r\n    <param><value><int>1</int></value></param>\r\n"
      "    <param><value><int>2</int></value></param>\r\n  </params>\r\n</methodCall>\r\n");
  EXPECT_EQ(c.name, "demo.add");
  EXPECT_EQ(c.params, (std::vector<TValue>{TValue::Int(1), TValue::Int(2)}));
  // A call without <params> and one with an empty <params/> both give an empty list, not a fault.
  EXPECT_TRUE(
      ParseMethodCall("<methodCall><methodName>x</methodName></methodCall>").params.empty());
  EXPECT_TRUE(ParseMethodCall("<methodCall><methodName>x</methodName><params/></methodCall>")
                  .params.empty());
}

struct Answer {
  std::string text;
  std::chrono::seconds delay;
};

// The delay is copied from the reply and not waited for here, so tests can check it as a number.
Answer Ask(const std::string& request) {
  TCallReply r = AnswerCall(request);
  return {ReadAll(*r.body), r.delay};
}

TEST(DemoMethods, FaultsOfCalls) {
  const std::string i = "<value><int>", ie = "</int></value>";
  // The two sums are one step outside the int range on either side, and the exact result appears
  // in the message, so it cannot have wrapped. Method names are case-sensitive, as Demo.Add shows.
  // An untyped <value>1</value> is a string and is not converted to int.
  const struct {
    std::string request;
    int code;
    std::string text;
  } cases[] = {
      {"<methodCall>", kParseError, "parse error: no methodName"},
      {Call("demo.nope", {}), kMethodNotFound, "method not found: demo.nope"},
      {Call("Demo.Add", {i + "1" + ie, i + "2" + ie}), kMethodNotFound,
       "method not found: Demo.Add"},
      {Call("demo.fault", {}), 4, "This method always answers with a fault."},
      {Call("demo.add", {i + "1" + ie}), kInvalidParams,
       "invalid parameters: demo.add takes 2 parameters (int, int), 1 given"},
      {Call("demo.add", {"<value>1</value>", i + "2" + ie}), kInvalidParams,
       "invalid parameters: parameter 1 of demo.add must be int, not string"},
      {Call("demo.add", {i + "2147483647" + ie, i + "1" + ie}), kInvalidParams,
       "invalid parameters: the sum 2147483648 does not fit in an int"},
      {Call("demo.add", {i + "-2147483648" + ie, i + "-1" + ie}), kInvalidParams,
       "invalid parameters: the sum -2147483649 does not fit in an int"},
      {Call("demo.echo", {}), kInvalidParams,
       "invalid parameters: demo.echo takes 1 parameter (a value of any type), 0 given"},
      {Call("demo.unicode", {i + "1" + ie}), kInvalidParams,
       "invalid parameters: demo.unicode takes 0 parameters, 1 given"},
      {Call("demo.records", {i + "-1" + ie}), kInvalidParams,
       "invalid parameters: demo.records takes a count from 0 to 1000000"},
      {Call("demo.records", {i + "1000001" + ie}), kInvalidParams,
       "invalid parameters: demo.records takes a count from 0 to 1000000"},
      {Call("demo.records", {"<value><double>5</double></value>"}), kInvalidParams,
       "invalid parameters: parameter 1 of demo.records must be int, not double"},
      {Call("demo.sleep", {i + "121" + ie}), kInvalidParams,
       "invalid parameters: demo.sleep takes 0 to 120 seconds"},
      {Call("demo.sleep", {i + "-1" + ie}), kInvalidParams,
       "invalid parameters: demo.sleep takes 0 to 120 seconds"},
      {Call("system.methodHelp", {"<value>demo.nope</value>"}), kInvalidParams,
       "invalid parameters: no method named \"demo.nope\""},
      {Call("system.methodSignature", {"<value><array><data/></array></value>"}), kInvalidParams,
       "invalid parameters: parameter 1 of system.methodSignature must be string, not array"},
  };
  for (const auto& c : cases) {
    Answer a = Ask(c.request);
    // Read as the client reads it.
    TXMLRPCResponse reply(a.text, false, false);
    EXPECT_TRUE(reply.IsFault()) << c.request;
    EXPECT_EQ(reply.FaultCode(), c.code) << c.request;
    EXPECT_EQ(reply.FaultString(), c.text) << c.request;
    // rfind with position 0 can match only at the start, which makes this a test for a prefix.
    EXPECT_EQ(a.text.rfind("<?xml version=\"1.0\"?>\n<methodResponse>\n<fault>\n", 0), 0u)
        << a.text;
  }
}

TEST(DemoMethods, Results) {
  const std::string i = "<value><int>", ie = "</int></value>";
  // Compares the complete reply once, line breaks included. ResultValue depends on this layout to
  // find the value.
  EXPECT_EQ(
      Ask(Call("demo.add", {i + "-5" + ie, i + "3" + ie})).text,
      "<?xml version=\"1.0\"?>\n<methodResponse>\n<params>\n<param>\n<value><int>-2</int></value>\n"
      "</param>\n</params>\n</methodResponse>\n");
  EXPECT_EQ(ResultValue(Ask(Call("demo.unicode", {})).text), TValue::String(kUnicodeText));

  // The number of seconds comes back twice, as the delay of the reply and as its int result.
  Answer slept = Ask(Call("demo.sleep", {i + "3" + ie}));
  EXPECT_EQ(slept.delay, std::chrono::seconds(3));
  EXPECT_EQ(ResultValue(slept.text), TValue::Int(3));
  EXPECT_EQ(Ask(Call("demo.add", {i + "1" + ie, i + "1" + ie})).delay, std::chrono::seconds(0));

  // The introspection replies agree with the method table.
  std::vector<TValue> names;
  for (const auto& m : Methods()) names.push_back(TValue::String(m.name));
  EXPECT_EQ(ResultValue(Ask(Call("system.listMethods", {})).text), TValue::Array(names));
  // Agreement between list and table would also hold if both were empty, so the count and both
  // ends are fixed here. ASSERT is needed because front and back must not be called on an empty
  // vector.
  ASSERT_EQ(names.size(), 10u);
  EXPECT_EQ(names.front().AsText(), "demo.add");
  EXPECT_EQ(names.back().AsText(), "system.multicall");
  // The result is an array of signatures, each an array with the return type first. For demo.add
  // that is one signature: an int result, then two int parameters.
  EXPECT_EQ(ResultValue(Ask(Call("system.methodSignature", {"<value>demo.add</value>"})).text),
            TValue::Array({TValue::Array(
                {TValue::String("int"), TValue::String("int"), TValue::String("int")})}));
  EXPECT_EQ(
      ResultValue(
          Ask(Call("system.methodHelp", {"<value><string>demo.fault</string></value>"})).text),
      TValue::String(
          "Always answers with a fault: code 4, \"This method always answers with a fault.\""));
}

TEST(DemoMethods, RecordsAreStreamedAsWritten) {
  // 0 gives an empty array, 1 has no neighbour to be joined to, 3 is checked field by field, and
  // 2500 must be large enough to arrive in several pieces.
  for (int n : {0, 1, 3, 2500}) {
    TCallReply r =
        AnswerCall(Call("demo.records", {"<value><int>" + std::to_string(n) + "</int></value>"}));
    // Asked for before the first Next, so it has to be known in advance and cannot be a count of
    // what was already delivered.
    const std::uint64_t length = r.body->Length();
    std::string all;
    int pieces = 0;
    while (r.body->Next(all)) ++pieces;
    EXPECT_EQ(all.size(), length) << n;
    if (n == 2500) {
      EXPECT_GT(pieces, 1);
    }
    // The same text WriteValue gives for the value it holds.
    const TValue v = ResultValue(all);
    // Writing the parsed value again must give the streamed text byte for byte, which keeps the
    // two ways of producing a reply in step.
    EXPECT_EQ(ResultResponse(v), all) << n;
    // ASSERT protects the index 2 used below when n is 3.
    ASSERT_EQ(v.AsArray().size(), static_cast<std::size_t>(n));
    if (n == 3) {
      const auto& third = v.AsArray()[2].AsStruct();
      ASSERT_EQ(third.size(), 4u);
      // The element at index 2 has id 3, so records are numbered from 1. For active and score only
      // the kind is checked, not the value.
      EXPECT_EQ(third[0], (std::pair<std::string, TValue>{"id", TValue::Int(3)}));
      EXPECT_EQ(third[1], (std::pair<std::string, TValue>{"name", TValue::String("Record 3")}));
      EXPECT_EQ(third[2].first, "active");
      EXPECT_EQ(third[2].second.kind(), TValue::Kind::Boolean);
      EXPECT_EQ(third[3].first, "score");
      EXPECT_EQ(third[3].second.kind(), TValue::Kind::Double);
    }
  }
}

TEST(DemoMethods, HelpPageListsEveryMethod) {
  // The port is just a number to print in the page's address; nothing listens on it here.
  const std::string page = HelpPage(8765);
  EXPECT_NE(page.find("http://127.0.0.1:8765/RPC2"), std::string::npos);
  EXPECT_NE(page.find("<code>int demo.add(int, int)</code>"), std::string::npos);
  EXPECT_NE(page.find("<code>array system.listMethods()</code>"), std::string::npos);
  for (const auto& m : Methods()) {
    std::string help;
    // Only the double quote is translated, as needed for the help of demo.fault. All other
    // characters are expected on the page just as they stand in the method table.
    for (char c : m.help) help += c == '"' ? std::string("&quot;") : std::string(1, c);
    EXPECT_NE(page.find("<dd>" + help + "</dd>"), std::string::npos) << m.name;
  }
}

}  // namespace
}  // namespace brevandt::demo

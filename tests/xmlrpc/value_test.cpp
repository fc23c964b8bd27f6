// The value reader and writer: the same values as Python's xmlrpc.client for replies of real
// servers and hand-made texts; clear errors with position and path; texts written and read
// back unchanged; nesting and entities that could exhaust the machine refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "support/fixtures.h"
#include "support/process.h"
#include "xmlrpc/value_reader.h"
#include "xmlrpc/value_writer.h"

namespace brevandt::xmlrpc {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The form tests/support/xmlrpc_oracle.py prints for Python's reading.
json Canon(const Value& v) {
  // A value becomes an object whose one key names its type, so the string "1" and the integer 1
  // stay different in the comparison. Arrays alone appear as plain JSON arrays.
  switch (v.type()) {
    case Type::Nil:
      return {{"nil", nullptr}};
    case Type::Boolean:
      return {{"boolean", v.AsBool()}};
    case Type::Int:
    case Type::I8:
      // Int and I8 share one form because Python has a single integer type; a test that must tell
      // them apart asks type() itself. The number is written as text, so its digits do not depend
      // on how JSON numbers are read.
      return {{"int", std::to_string(v.AsInt())}};
    case Type::Double:
      return {{"double", v.AsDouble()}};
    case Type::String:
      return {{"string", v.Text()}};
    case Type::DateTime:
      return {{"dateTime.iso8601", v.Text()}};
    case Type::Base64:
      // JSON strings have to be valid UTF-8, which decoded bytes need not be, so they are encoded
      // again.
      return {{"base64", EncodeBase64(v.Text())}};
    case Type::Array: {
      // Created as an array from the start: a default json is null, and an empty array would then
      // compare as null.
      json a = json::array();
      for (const Value& item : v.Items()) a.push_back(Canon(item));
      return a;
    }
    case Type::Struct: {
      // An object from the start, for the same reason: an empty struct must not turn into null.
      json s = json::object();
      for (const Member& m : v.Members()) s[m.name] = Canon(m.value);  // the last one wins
      return {{"struct", s}};
    }
  }
  return nullptr;
}

// A fault is reduced to its two standard members, and both must be present because Find's result
// is dereferenced. A response gives its parameters alone; a call adds the method name.
json Canon(const Message& m) {
  json params = json::array();
  for (const Value& p : m.params) params.push_back(Canon(p));
  switch (m.kind) {
    case Message::Kind::Fault:
      return {{"fault",
               {{"faultCode", Canon(*m.fault.Find("faultCode"))},
                {"faultString", Canon(*m.fault.Find("faultString"))}}}};
    case Message::Kind::Call:
      return {{"methodName", m.method_name}, {"params", params}};
    default:
      return {{"params", params}};
  }
}

// Gathers the .xml files of both fixture folders, so a new file there joins the comparison with
// Python and the round trip of the writer without a change here.
std::vector<std::string> OracleFiles() {
  std::vector<std::string> files;
  for (const char* dir : {"values/servers", "values/hand"})
    for (const auto& e : fs::directory_iterator(fs::path(BREVANDT_FIXTURES_DIR) / dir))
      if (e.path().extension() == ".xml") files.push_back(e.path().string());
  // Directory order is unspecified; sorting gives the same order on each run.
  std::sort(files.begin(), files.end());
  return files;
}

// Python is started once with all files as arguments and prints a JSON line per file, holding the
// file's name and the value or error it got. This reader then reads the file that the line names,
// and both results are compared in the form Canon builds.
TEST(ValueReader, ReadsWhatPythonReads) {
  const std::vector<std::string> files = OracleFiles();
  // Guards against passing on nothing, should the fixture folders be empty or cut down.
  ASSERT_GE(files.size(), 40u);
  std::vector<std::string> argv = {
      "/usr/bin/python3", std::string(BREVANDT_FIXTURES_DIR) + "/../support/xmlrpc_oracle.py"};
  argv.insert(argv.end(), files.begin(), files.end());
  test::ProcessResult python = test::RunProcess(argv);
  ASSERT_EQ(python.exit_code, 0) << python.err;
  std::istringstream lines(python.out);
  std::string line;
  std::size_t compared = 0;
  while (std::getline(lines, line)) {
    const json oracle = json::parse(line);
    const std::string file = oracle["file"];
    SCOPED_TRACE(file);
    // A fixture that Python itself cannot read proves nothing about this reader, so it ends the
    // test with Python's own error.
    ASSERT_TRUE(oracle.contains("value")) << "Python cannot read it: " << oracle["error"];
    Message ours;
    ASSERT_NO_THROW(ours = ReadMessage(test::ReadFile(file)));
    EXPECT_EQ(Canon(ours), oracle["value"]);
    ++compared;
  }
  // A script that printed too few lines would otherwise leave files uncompared without notice.
  EXPECT_EQ(compared, files.size());
}

// Covers what the comparison with Python hides: whether an integer was Int or I8, and blanks and
// line breaks in text, which must survive exactly as read.
TEST(ValueReader, KeepsTypesAndTextExactly) {
  const Message m = ReadMessage(test::ReadFixture("values/hand/strings.xml"));
  const auto& items = m.params.at(0).Items();
  EXPECT_EQ(items[0].Text(), "  <kept> & \"as written\" ");
  EXPECT_EQ(items[1].Text(), "  untyped with  blanks\n");
  EXPECT_EQ(items[4].Text(), "a\r\nb\tc");
  const Message ext = ReadMessage(test::ReadFixture("values/hand/extensions.xml"));
  EXPECT_EQ(ext.params[0].Find("n")->type(), Type::Nil);
  EXPECT_EQ(ext.params[0].Find("big")->type(), Type::I8);
  // The smallest 64-bit integer has no positive counterpart, so a reader that parsed the digits
  // first and negated afterwards would overflow here.
  EXPECT_EQ(ext.params[0].Find("big")->AsInt(), INT64_MIN);
  const Message fault = ReadMessage(test::ReadFixture("values/hand/fault_i4.xml"));
  EXPECT_EQ(fault.kind, Message::Kind::Fault);
  EXPECT_EQ(fault.FaultCode(), -32601);
  EXPECT_EQ(fault.FaultString(), "untyped & first");
  // A server that writes its fault code as text (Perl's XMLRPC::Lite does).
  const Message perl = ReadMessage(test::ReadFixture("values/servers/perl_unicode.xml"));
  EXPECT_EQ(perl.kind, Message::Kind::Fault);
  EXPECT_EQ(perl.FaultCodeText(), "Client");
}

// Lines and columns count from 1. The path leads from the parameter through member names and array
// indexes to the value, as in params[0].items[3].id, and is empty when the error lies outside any
// value.
struct ErrorCase {
  const char* text;
  const char* reason;  // the start of the reason
  std::size_t line, column;
  const char* path;
};

// The tags in front take 31 characters, so the value begins at column 32. That helps to check the
// columns below: for <i8>-9223372036854775809</i8>, 31 + 11 + 20 characters come first and the
// error stands at column 63, the closing tag, where the text is complete.
std::string Response(const std::string& value) {
  return "<methodResponse><params><param>" + value + "</param></params></methodResponse>";
}

TEST(ValueReader, ErrorsSayWhatAndWhere) {
  // Opens a struct whose member items holds three finished values and a fourth, unfinished struct.
  // The text put between the two halves is therefore the id of items[3], counted from 0.
  const std::string deep_path =
      "<value><struct><member><name>items</name><value><array><data><value>1</value>"
      "<value>2</value><value>3</value><value><struct><member><name>id</name><value>";
  const std::string deep_end =
      "</value></member></struct></value></data></array></value></member></struct></value>";
  // Entry i here belongs to entry i of cases below, so both lists have to grow together and in the
  // same order.
  const std::string texts[] = {
      "",
      "<methodResponse><params>",
      "<methodResponse>\n<params><param><value><int>1</int></value></param></params>\n</wrong>",
      "<html><body>502 Bad Gateway</body></html>",
      Response(deep_path + "<int>x1</int>" + deep_end),
      Response(deep_path + "<i4>2147483648</i4>" + deep_end),
      Response("<value><i8>-9223372036854775809</i8></value>"),
      Response("<value><double>1e400</double></value>"),
      Response("<value><double>nan</double></value>"),
      Response("<value><boolean>true</boolean></value>"),
      Response("<value><dateTime.iso8601>20260230T08:00:00</dateTime.iso8601></value>"),
      Response("<value><dateTime.iso8601>today</dateTime.iso8601></value>"),
      Response("<value><base64>SGVsbG8</base64></value>"),
      Response("<value><base64>SGV$bG8=</base64></value>"),
      Response("<value><struct><member><value>1</value></member></struct></value>"),
      Response("<value><struct><member><name>a</name></member></struct></value>"),
      Response(
          "<value><array><data><value><int>1</int><int>2</int></value></data></array></value>"),
      Response("<value><int>1</int></value><value><int>2</int></value>"),
      Response("<value><float>1.5</float></value>"),
      Response("<value>text <int>1</int></value>"),
      Response("<value><struct>stray</struct></value>"),
      Response("<value><nil>x</nil></value>"),
      "<methodResponse><params/><fault/></methodResponse>",
      "<methodResponse/>",
      "<methodResponse><fault><value><int>1</int></value></fault></methodResponse>",
      "<methodCall><params/></methodCall>",
      "<?xml version='1.0'?><!DOCTYPE r SYSTEM 'http://127.0.0.1:9/r.dtd'>"
      "<methodResponse><params><param><value>&undefined;</value></param></params></methodResponse>",
  };
  const ErrorCase cases[] = {
      {"", "no element found", 1, 1, ""},
      {"", "no element found", 1, 25, ""},
      {"", "mismatched tag", 3, 3, ""},
      {"", "not an XML-RPC message: <html>", 1, 1, ""},
      {"", "not an integer: \"x1\"", 1, 193, "params[0].items[3].id"},
      {"", "integer out of the 32-bit range: \"2147483648\"", 1, 200, "params[0].items[3].id"},
      {"", "integer out of the 64-bit range", 1, 63, "params[0]"},
      {"", "double out of range: \"1e400\"", 1, 52, "params[0]"},
      {"", "not a double: \"nan\"", 1, 50, "params[0]"},
      {"", "not a boolean (0 or 1): \"true\"", 1, 52, "params[0]"},
      {"", "not a date and time", 1, 74, "params[0]"},
      {"", "not a date and time", 1, 62, "params[0]"},
      {"", "not base64: \"SGVsbG8\"", 1, 54, "params[0]"},
      {"", "not base64", 1, 55, "params[0]"},
      {"", "a member without a name", 1, 71, "params[0].{member 1}"},
      {"", "a member without a value", 1, 69, "params[0].a"},
      {"", "two values in one value", 1, 71, "params[0][0]"},
      {"", "two values in one <param>", 1, 59, "params[0]"},
      {"", "unknown type <float>", 1, 39, "params[0]"},
      {"", "text beside <int> in one value", 1, 44, "params[0]"},
      {"", "text in <struct>", 1, 47, "params[0]"},
      {"", "text in <nil>: \"x\"", 1, 45, "params[0]"},
      {"", "a methodResponse holds one <params> or one <fault>", 1, 26, ""},
      {"", "a methodResponse without <params> or <fault>", 1, 18, ""},
      {"", "a fault that is not a struct of faultCode and faultString", 1, 51, "fault"},
      {"", "a methodCall without <methodName>", 1, 22, ""},
      {"", "a document type declaration (DTD) is not allowed in XML-RPC", 1, 67, ""},
  };
  // Checked before the loop, which uses one index for both lists and would run past the shorter
  // one.
  ASSERT_EQ(std::size(texts), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const ErrorCase& c = cases[i];
    SCOPED_TRACE(texts[i]);
    try {
      ReadMessage(texts[i]);
      ADD_FAILURE() << "read without an error";
    } catch (const ReadError& e) {
      // Searching backwards from position 0 can match just at the start, so this tests for a
      // prefix. A row may thus leave out the end of a long message.
      EXPECT_EQ(e.reason().rfind(c.reason, 0), 0u) << e.what();
      EXPECT_EQ(e.line(), c.line) << e.what();
      EXPECT_EQ(e.column(), c.column) << e.what();
      EXPECT_EQ(e.path(), c.path) << e.what();
    }
  }
}

// Texts Python's xmlrpc.client reads but the XML-RPC standard does not allow: this reader
// refuses them with an error where Python returns some value.
// Replies in the encodings servers declare (Homematic writes ISO-8859-1, old Windows servers
// windows-1252); a reply that declares none must be UTF-8, and says where it is not.
TEST(ValueReader, DeclaredEncodings) {
  // The declaration argument brings its own leading blank, and an empty one gives a reply without
  // an encoding.
  auto reply = [](const std::string& declaration, const std::string& text) {
    return "<?xml version=\"1.0\"" + declaration + "?><methodResponse><params><param><value>" +
           text + "</value></param></params></methodResponse>";
  };
  std::string utf16 = "\xFF\xFE";  // UTF-16LE with its byte order mark
  for (char c : reply(" encoding=\"UTF-16\"", "Gr\xC3\xBC\xC3\x9F")) {
    // The text above is UTF-8; as UTF-16LE its two non-ASCII characters become one unit each.
    utf16 += c;
    // A zero byte after an ASCII byte makes its UTF-16LE unit. The four bytes of the two other
    // characters are widened wrongly by this and are replaced below.
    utf16 += '\0';
  }
  // C3 BC C3 9F became eight bytes in the loop; the two characters U+00FC and U+00DF need four.
  // The lengths are given explicitly because the strings contain zero bytes.
  utf16.replace(utf16.find(std::string("\xC3\0\xBC\0\xC3\0\x9F\0", 8)), 8,
                std::string("\xFC\0\xDF\0", 4));
  // In windows-1252 the byte 80 is the euro sign and 93 and 94 are curly quotes, while ISO-8859-1
  // has control characters there, so this row fails if the two encodings are treated alike.
  const std::pair<std::string, std::string> cases[] = {
      {reply(" encoding=\"ISO-8859-1\"", "Gr\xFC\xDF"), "Gr\xC3\xBC\xC3\x9F"},
      {reply(" encoding=\"US-ASCII\"", "plain"), "plain"},
      {reply(" encoding=\"windows-1252\"", "\x80 \x93q\x94"),
       "\xE2\x82\xAC \xE2\x80\x9Cq\xE2\x80\x9D"},
      {utf16, "Gr\xC3\xBC\xC3\x9F"},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(expected);
    EXPECT_EQ(ReadMessage(text).params.at(0).Text(), expected);
  }
  try {
    ReadMessage(reply("", "Gr\xFC\xDF"));
    ADD_FAILURE() << "read";
  } catch (const ReadError& e) {
    // The offset counts from 0: 21 bytes of declaration, 38 of opening tags and the two letters
    // "Gr" put the byte FC at 61.
    EXPECT_EQ(e.reason(), "the text is not UTF-8 at byte 61 and declares no other encoding");
  }
  // An encoding the reader does not support is an error, even though the text here is plain ASCII.
  EXPECT_THROW(ReadMessage(reply(" encoding=\"KOI8-R\"", "x")), ReadError);
}

// Checks both sides of the difference: this reader throws for each value, and Python, run
// afterwards on the same files, returns one. A row that Python refuses as well does not belong in
// this list.
TEST(ValueReader, RefusesWhatPythonReadsAgainstTheStandard) {
  const char* values[] = {
      "<int>2147483648</int>",                                   // int is 32 bits
      "<i8>9223372036854775808</i8>",                            // i8 is 64 bits
      "<int>1_000</int>",                                        // digits only
      "<double>inf</double>",                                    // no infinity
      "<double>nan</double>",                                    // no NaN
      "<double>1e400</double>",                                  // out of range
      "<dateTime.iso8601>tomorrow</dateTime.iso8601>",           // not a date
      "<dateTime.iso8601>20230229T00:00:00</dateTime.iso8601>",  // no such day
      "<base64>SGVs*bG8=</base64>",                              // not the alphabet
      "<i2>5</i2>",                                              // not an XML-RPC type
      "<float>1.5</float>",                                      // not an XML-RPC type
      "stray text <int>1</int>",                                 // text beside a typed value
      "<array><data><value>1</value></data><data><value>2</value></data></array>",
  };
  test::TempDir dir;
  std::vector<std::string> argv = {
      "/usr/bin/python3", std::string(BREVANDT_FIXTURES_DIR) + "/../support/xmlrpc_oracle.py"};
  for (std::size_t i = 0; i < std::size(values); ++i) {
    // The index serves as file name, and the path joins the arguments in the same order, so line i
    // of Python's output belongs to values[i].
    const std::string file = (dir / (std::to_string(i) + ".xml")).string();
    test::WriteFile(file, Response(std::string("<value>") + values[i] + "</value>"));
    argv.push_back(file);
    EXPECT_THROW(ReadMessage(test::ReadFile(file)), ReadError) << values[i];
  }
  test::ProcessResult python = test::RunProcess(argv);
  std::istringstream lines(python.out);
  std::string line;
  std::size_t i = 0;
  for (; std::getline(lines, line); ++i)
    EXPECT_TRUE(json::parse(line).contains("value")) << values[i] << ": " << line;
  // Too few lines of output would mean that some values were never tried in Python.
  EXPECT_EQ(i, std::size(values));
}

// One level is one array inside a value. The innermost array is empty, so the depth is exactly the
// number asked for.
std::string Nested(std::size_t levels) {
  std::string open, close;
  for (std::size_t i = 0; i < levels; ++i) {
    open += "<value><array><data>";
    close += "</data></array></value>";
  }
  return "<methodResponse><params><param>" + open + close + "</param></params></methodResponse>";
}

TEST(ValueReader, RefusesWhatWouldExhaustTheMachine) {
  // Nesting: the limit itself reads; one level more and a million levels are refused.
  EXPECT_NO_THROW(ReadMessage(Nested(kMaxDepth)));
  for (std::size_t levels : {kMaxDepth + 1, std::size_t(1000000)}) {
    try {
      ReadMessage(Nested(levels));
      ADD_FAILURE() << levels;
    } catch (const ReadError& e) {
      // The message spells out the limit, so a change of kMaxDepth has to be made here too.
      EXPECT_EQ(e.reason(), "values nested deeper than 1000 levels");
    }
  }
  // Entities that multiply, and one that names a local file.
  std::string laughs = "<!DOCTYPE r [<!ENTITY l0 \"lol\">";
  // Each level names the one below ten times, so l10 would grow to 10^10 copies of "lol".
  for (int i = 1; i <= 10; ++i) {
    laughs += "<!ENTITY l" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; ++k) laughs += "&l" + std::to_string(i - 1) + ";";
    laughs += "\">";
  }
  laughs += "]>" + Response("<value>&l10;</value>");
  // An entity that each of many values names: a reply that grows twenty times within what an
  // amplification limit allows. No declaration is read at all.
  std::string many = "<!DOCTYPE r [<!ENTITY big \"" + std::string(1 << 20, 'x') + "\">]>";
  std::string values;
  // Twenty references to an entity of 1 MiB turn a reply of about 1 MiB into 20 MiB of text.
  for (int i = 0; i < 20; ++i) values += "<value>&big;</value>";
  many += "<methodResponse><params><param><value><array><data>" + values +
          "</data></array></value></param></params></methodResponse>";
  // The last text declares no entities at all: the declaration by itself is enough for the
  // refusal, and all four texts get the same message.
  for (const std::string& text :
       {laughs, many,
        "<!DOCTYPE r [<!ENTITY x SYSTEM \"/etc/passwd\">]>" + Response("<value>&x;</value>"),
        "<?xml version=\"1.0\"?><!DOCTYPE methodResponse>" + Response("<value>1</value>")}) {
    try {
      ReadMessage(text);
      // Prints just the beginning, since one of the texts is over a megabyte long.
      ADD_FAILURE() << text.substr(0, 80);
    } catch (const ReadError& e) {
      EXPECT_EQ(e.reason(), "a document type declaration (DTD) is not allowed in XML-RPC");
    }
  }
}

// A million nested arrays would overflow the call stack if a function called itself once per
// level, and the values going out of scope at the end of the test are part of the check.
TEST(Value, DeepValuesAreDestroyedAndComparedWithoutRecursion) {
  Value deep = Value::Array();
  for (int i = 0; i < 1000000; ++i) {
    Value outer = Value::Array();
    // Moves the value built so far into a new outer array. Copying it in each round would make the
    // work grow with the square of the depth.
    outer.Items().push_back(std::move(deep));
    deep = std::move(outer);
  }
  Value copy = Value::Array();
  EXPECT_FALSE(deep == copy);
  // The braces copy deep into the parameter list, so copying has to cope with the depth as well
  // before the writer refuses it.
  EXPECT_THROW(WriteResponse({deep}), WriteError);
}

// Reads a fixture, writes it in both layouts and reads the result again. The indentation must not
// become part of a value, or the parameters would differ between the layouts.
TEST(ValueWriter, WritesWhatReadsBackTheSame) {
  for (const std::string& file : OracleFiles()) {
    SCOPED_TRACE(file);
    const Message m = ReadMessage(test::ReadFile(file));
    for (Layout layout : {Layout::Compact, Layout::Indented}) {
      const std::string text = WriteMessage(m, layout);
      const Message again = ReadMessage(text);
      EXPECT_EQ(again.kind, m.kind);
      EXPECT_EQ(again.method_name, m.method_name);
      EXPECT_EQ(again.params, m.params);
      EXPECT_EQ(again.fault, m.fault);
      // Compact text must not have a line break straight after a tag, and indented text must have
      // one. A string beginning with a line break would put one there in the compact layout too,
      // so no fixture may hold such a string.
      EXPECT_EQ(text.find(">\n") == std::string::npos, layout == Layout::Compact);
    }
  }
}

TEST(ValueWriter, EscapesAndLaysOut) {
  // The carriage return has to be written as &#13; because an XML parser turns a literal CR LF
  // into a single LF. Quotes need no escape between tags. The double 1e21 is written out in full
  // because XML-RPC has no exponent form.
  const std::vector<Value> params = {
      Value::String("a<b>&c\r\n\"q\""),
      Value::Struct({Member{"x&y", Value::Double(1e21)}, Member{"n", Value::Nil()}}),
      Value::Array(),
  };
  EXPECT_EQ(WriteCall("m.x", params, Layout::Compact),
            "<?xml version=\"1.0\"?><methodCall><methodName>m.x</methodName><params>"
            "<param><value><string>a&lt;b&gt;&amp;c&#13;\n\"q\"</string></value></param>"
            "<param><value><struct><member><name>x&amp;y</name>"
            "<value><double>1000000000000000000000.0</double></value></member>"
            "<member><name>n</name><value><nil/></value></member></struct></value></param>"
            "<param><value><array><data></data></array></value></param>"
            "</params></methodCall>");
  // Without a layout argument the text is indented. A scalar stays on one line with its tags,
  // since a break inside <string> would change the text; just arrays and structs open out.
  EXPECT_EQ(WriteCall("m", {Value::Int(1), Value::Array({Value::Boolean(true)})}),
            "<?xml version=\"1.0\"?>\n"
            "<methodCall>\n"
            "  <methodName>m</methodName>\n"
            "  <params>\n"
            "    <param>\n"
            "      <value><int>1</int></value>\n"
            "    </param>\n"
            "    <param>\n"
            "      <value>\n"
            "        <array>\n"
            "          <data>\n"
            "            <value><boolean>1</boolean></value>\n"
            "          </data>\n"
            "        </array>\n"
            "      </value>\n"
            "    </param>\n"
            "  </params>\n"
            "</methodCall>\n");
  // A whole number still gets a point and a digit, so -2 becomes "-2.0". The smallest double is
  // written without an exponent and therefore starts with a long row of zeros.
  EXPECT_EQ(FormatDouble(0.1), "0.1");
  EXPECT_EQ(FormatDouble(-2), "-2.0");
  EXPECT_EQ(FormatDouble(5e-324).substr(0, 8), "0.000000");
  // In order: a control character that XML 1.0 cannot hold, a lead byte without its continuation
  // byte, an encoded surrogate, and infinity. The writer must throw instead of sending text that a
  // reader would reject.
  for (const Value& bad : {Value::String("bell \a"), Value::String("\xC3("),
                           Value::String("\xED\xA0\x80"), Value::Double(1.0 / 0.0)}) {
    EXPECT_THROW(WriteCall("m", {bad}), WriteError);
  }
}

TEST(Value, DatesAndBase64) {
  // Dashes in the date and colons in the time are optional, a second of 60 is allowed for leap
  // seconds, and a fraction and a time zone may follow. 2024 is a leap year, so 29 February
  // exists.
  for (const char* good : {"20261215T08:00:00", "2026-12-15T08:00:00", "20261215T080000",
                           "20240229T23:59:60", "20261215T08:00:00.5Z", "20261215T08:00:00-0530"})
    EXPECT_TRUE(IsDateTimeText(good)) << good;
  // The failures are a missing time, a blank instead of the T, a day that 2023 lacks, hour 24, one
  // dash of two, an offset of 25 hours, a point without digits and text after the zone.
  for (const char* bad : {"", "20261215", "20261215 08:00:00", "20230229T00:00:00",
                          "20261215T24:00:00", "2026-1215T08:00:00", "20261215T08:00:00+25:00",
                          "20261215T08:00:00.", "20261215T08:00:00Zx"})
    EXPECT_FALSE(IsDateTimeText(bad)) << bad;
  std::string bytes;
  // Blanks and line breaks are skipped wherever they stand, since encoders often wrap long lines.
  EXPECT_TRUE(DecodeBase64(" SGVs\r\nbG8= ", bytes));
  EXPECT_EQ(bytes, "Hello");
  // Strict padding brings the length to a multiple of four: seven characters need exactly one "=".
  // A single character holds 6 bits, less than a byte, and the underscore belongs to the URL
  // alphabet, not this one.
  for (const char* bad : {"SGVsbG8", "SGVsbG8==", "S===", "SG=VsbG8", "SGVs_G8="})
    EXPECT_FALSE(DecodeBase64(bad, bytes)) << bad;
  // Where the padding is optional it may be left out, in whole or in part; where it is
  // written it must still be right.
  for (const auto& [text, decoded] : {std::pair<const char*, const char*>{"SGVsbG8", "Hello"},
                                      {"SGVsbG8=", "Hello"},
                                      {"SGk", "Hi"},
                                      {"SG=", "H"},
                                      {"SG", "H"},
                                      {" SGVs\nbA ", "Hell"},
                                      {"", ""}}) {
    EXPECT_TRUE(DecodeBase64(text, bytes, Padding::Optional)) << text;
    // The same string is used for all rows, so decoding has to replace its old content, for the
    // empty text too.
    EXPECT_EQ(bytes, decoded) << text;
  }
  // Optional padding does not excuse a lone character at the end: "SGVsb" leaves 6 bits over,
  // which make no byte. Padding in the middle or beyond what is needed stays an error.
  for (const char* bad : {"S", "SGVsb", "SGVsbG8==", "S===", "SG=k", "SGV@"})
    EXPECT_FALSE(DecodeBase64(bad, bytes, Padding::Optional)) << bad;
  // Three bytes are 24 bits and fill four characters without padding: 00 01 FF splits into 0, 0, 7
  // and 63, which are A, A, H and the slash.
  EXPECT_EQ(EncodeBase64(std::string("\0\x01\xFF", 3)), "AAH/");
  EXPECT_EQ(EncodeBase64("Hello"), "SGVsbG8=");
}

}  // namespace
}  // namespace brevandt::xmlrpc

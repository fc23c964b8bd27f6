// {{name}} in texts, and environments read from YAML.
#include "exchange/variables.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "exchange/environment.h"
#include "support/fixtures.h"

namespace brevandt {
namespace {

using xmlrpc::Member;
using xmlrpc::Value;

TVariables Sample() {
  TVariables v;
  v.SetText("host", "staging.example.com");
  v.SetText("note", "a < b & \"c\"");
  v.SetValue("uid", Value::Int(7));
  v.SetValue("session", Value::Struct({Member{"id", Value::String("s1")}}));
  return v;
}

TEST(Variables, TextsAndRequestsTakeTheirValues) {
  const TVariables v = Sample();
  struct Case {
    const char* text;
    const char* plain;    // as a connection field or an argument
    const char* request;  // inside a request text
  };
  const Case cases[] = {
      {"no variables", "no variables", "no variables"},
      {"http://{{host}}/RPC2", "http://staging.example.com/RPC2",
       "http://staging.example.com/RPC2"},
      {"{{ host }}:{{host}}", "staging.example.com:staging.example.com",
       "staging.example.com:staging.example.com"},
      {"<value>{{uid}}</value>", "<value>7</value>", "<value><int>7</int></value>"},
      {"<value>\r\n  {{session}} </value>", "<value>\r\n  {\"id\":\"s1\"} </value>",
       "<value>\r\n  <struct><member><name>id</name><value><string>s1</string></value></member>"
       "</struct> </value>"},
      {"<value><string>{{uid}}</string></value>", "<value><string>7</string></value>",
       "<value><string>7</string></value>"},
      {"<value>{{note}}</value>", "<value>a < b & \"c\"</value>",
       "<value>a &lt; b &amp; &quot;c&quot;</value>"},
      // Not references: left as they are; an escaped one loses its backslash.
      {"{{}} {{ 1x }} {{a b}} {x}} {{\"j\":1}}", "{{}} {{ 1x }} {{a b}} {x}} {{\"j\":1}}",
       "{{}} {{ 1x }} {{a b}} {x}} {{\"j\":1}}"},
      {"\\{{host}} {{host}}", "{{host}} staging.example.com", "{{host}} staging.example.com"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(SubstituteText(c.text, v, "the text"), c.plain);
    EXPECT_EQ(SubstituteRequest(c.text, v), c.request);
  }
}

TEST(Variables, AnUnknownNameIsAnErrorAndNoVariablesChangeNothing) {
  const TVariables v = Sample();
  try {
    SubstituteRequest("<value>{{uid}}</value><value>{{token}}</value>", v);
    FAIL() << "no error";
  } catch (const EVariableError& e) {
    EXPECT_STREQ(e.what(), "The variable \"token\" in the request text is not defined");
  }
  EXPECT_THROW(SubstituteText("{{nope}}", v, "the URI"), EVariableError);
  // With no variable defined a text goes as it is, references and all.
  const TVariables none;
  EXPECT_EQ(SubstituteRequest("<value>{{token}}</value>", none), "<value>{{token}}</value>");
  EXPECT_EQ(ReferencedNames("{{a}} {{b}} {{a}} \\{{c}}"), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(OnlyReferences("{{password}}{{ suffix }}"));
  for (const char* holds : {"", "pw{{x}}", "{{x}}!", "\\{{x}}", "{{1}}"})
    EXPECT_FALSE(OnlyReferences(holds)) << holds;
}

// A request as it is written: a typed scalar that is only a reference reads as its type's
// placeholder, and each param's <value> element is found byte for byte, so that a reader of
// the text can give it back as it stood.
TEST(Variables, ARequestTemplateTakesAReferenceAsAWholeTypedValue) {
  const struct {
    const char* scalar;
    Value placeholder;
    const char* stand_in;
  } taken[] = {
      {"<int>{{count}}</int>", Value::Int(0), "{{count}}"},
      {"<i4> {{ count }} </i4>", Value::Int(0), "{{ count }}"},
      {"<i8>\r\n  {{big}}\r\n</i8>", Value::I8(0), "{{big}}"},
      {"<boolean>{{flag}}</boolean>", Value::Boolean(false), "{{flag}}"},
      {"<double>{{ratio}}</double>", Value::Double(0), "{{ratio}}"},
      {"<dateTime.iso8601>{{when}}</dateTime.iso8601>", Value::DateTime("19700101T00:00:00"),
       "{{when}}"},
      {"<base64>{{blob}}</base64>", Value::Base64(""), "{{blob}}"},
  };
  for (const auto& c : taken) {
    SCOPED_TRACE(c.scalar);
    const std::string value = std::string("<value>") + c.scalar + "</value>";
    const std::string text = "<methodCall><methodName>m</methodName><params>\r\n<param>" + value +
                             "</param>\r\n</params></methodCall>";
    EXPECT_THROW(xmlrpc::ReadMessage(text), xmlrpc::ReadError);
    std::vector<xmlrpc::ParamSource> sources;
    const xmlrpc::Message m = ReadRequestTemplate(text, &sources);
    EXPECT_EQ(m.params, std::vector<Value>{c.placeholder});
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_EQ(text.substr(sources[0].begin, sources[0].end - sources[0].begin), value);
    EXPECT_EQ(sources[0].stand_in, c.stand_in);
  }
  // Anything more than one reference is still read as the type's text.
  for (const char* refused :
       {"<int>1{{count}}</int>", "<int>{{a}}{{b}}</int>", "<int>\\{{count}}</int>",
        "<int>{{1x}}</int>", "<boolean>{{flag}} 1</boolean>", "<nil>{{x}}</nil>"}) {
    SCOPED_TRACE(refused);
    EXPECT_THROW(ReadRequestTemplate(std::string("<methodCall><methodName>m</methodName>"
                                                 "<params><param><value>") +
                                     refused + "</value></param></params></methodCall>"),
                 xmlrpc::ReadError);
  }

  // Where each param stands: nested stand-ins are read but note nothing; an empty element and
  // an untyped value are found too.
  const std::string params[] = {
      "<value><struct><member><name>n</name><value><int>{{n}}</int></value></member>"
      "</struct></value>",
      "<value/>",
      "<value>  {{whole}} </value>",
      "<value><int>{{count}}</int></value>",
  };
  std::string text = "<?xml version=\"1.0\"?>\r\n<methodCall><methodName>m</methodName><params>";
  for (const std::string& p : params) text += "\r\n  <param>" + p + "</param>";
  text += "</params></methodCall>";
  std::vector<xmlrpc::ParamSource> sources;
  const xmlrpc::Message m = ReadRequestTemplate(text, &sources);
  ASSERT_EQ(sources.size(), std::size(params));
  for (std::size_t i = 0; i < std::size(params); ++i)
    EXPECT_EQ(text.substr(sources[i].begin, sources[i].end - sources[i].begin), params[i]) << i;
  EXPECT_EQ(m.params[0], Value::Struct({Member{"n", Value::Int(0)}}));
  EXPECT_EQ(m.params[2], Value::String("  {{whole}} "));
  EXPECT_EQ(sources[0].stand_in, "");
  EXPECT_EQ(sources[2].stand_in, "");
  EXPECT_EQ(sources[3].stand_in, "{{count}}");
}

TEST(Variables, WhereTheirTextComesFrom) {
  TVariables v;
  v.SetAssignment("greeting=a=b");
  EXPECT_EQ(v.Text("greeting"), "a=b");
  EXPECT_THROW(v.SetAssignment("novalue"), EVariableError);
  EXPECT_THROW(v.SetText("1st", "x"), EVariableError);
  ::setenv("BREVANDT_TEST_VARIABLE", "from-env", 1);
  v.SetFromEnvironment("e", "BREVANDT_TEST_VARIABLE");
  v.SetFromEnvironment("gone", "BREVANDT_TEST_VARIABLE_NOT_SET");
  EXPECT_EQ(v.Text("e"), "from-env");
  EXPECT_THROW(v.Text("gone"), EVariableError);
  v.SetFromSecret("token", "aria2");
  EXPECT_THROW(v.Text("token"), EVariableError);  // no store here
  v.SetSecretReader([](const std::string& key) -> std::optional<std::string> {
    if (key == "aria2") return std::string("s3cret");
    return std::nullopt;
  });
  EXPECT_EQ(SubstituteText("token:{{token}}", v, "the argument"), "token:s3cret");
  // A secret's description names where it is, never what it is.
  EXPECT_EQ(v.Describe("token"), "the secret store's entry aria2");
  // For a text to show: the secrets and the environment's stand for themselves.
  const TVariables shown = v.WithoutSecrets();
  EXPECT_EQ(SubstituteText("{{greeting}} {{token}} {{e}}", shown, "the text"),
            "a=b {{token}} {{e}}");
  // Resolved for another thread: what can be read is read now; what cannot fails where it is
  // used, with the same words, and a text that does not use it goes through.
  const TVariables resolved = v.Resolved();
  EXPECT_EQ(SubstituteText("{{token}} {{e}}", resolved, "the text"), "s3cret from-env");
  std::string why;
  try {
    v.Text("gone");
  } catch (const EVariableError& e) {
    why = e.what();
  }
  ASSERT_FALSE(why.empty());
  try {
    resolved.Text("gone");
    ADD_FAILURE() << "an unset environment variable was read";
  } catch (const EVariableError& e) {
    EXPECT_EQ(e.what(), why);
  }
}

TEST(Environment, ReadsNamesTextsAndWhereSecretsAre) {
  const TVariables v = ParseEnvironment(
      "# staging\nhost: staging.example.com\nport: 8080\nempty:\n"
      "password: {env: BREVANDT_TEST_PASSWORD}\ntoken: {secret: aria2-token}\n",
      "staging.yaml");
  EXPECT_EQ(v.Names(), (std::vector<std::string>{"empty", "host", "password", "port", "token"}));
  EXPECT_EQ(v.Text("port"), "8080");
  EXPECT_EQ(v.Text("empty"), "");
  EXPECT_EQ(v.Describe("password"), "the environment variable BREVANDT_TEST_PASSWORD");
  EXPECT_EQ(v.Describe("token"), "the secret store's entry aria2-token");
  EXPECT_TRUE(ParseEnvironment("", "empty.yaml").Empty());

  struct Bad {
    const char* text;
    const char* message;
  };
  const Bad bad[] = {
      {"- a\n- b\n", "bad.yaml, line 1: an environment is a list of \"name: value\" lines"},
      {"a: 1\nlist: [1, 2]\n",
       "bad.yaml, line 2: \"list\" holds neither a text nor {env: NAME} nor {secret: KEY}"},
      {"a: 1\n2nd: x\n", "bad.yaml, line 2: \"2nd\" is not a variable name"},
      {"a: [1\n", "bad.yaml, line 2"},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.text);
    try {
      ParseEnvironment(b.text, "bad.yaml");
      ADD_FAILURE() << "no error";
    } catch (const EVariableError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(b.message, 0), 0u) << e.what();
    }
  }
  test::TempDir dir;
  EXPECT_THROW(ReadEnvironment((dir / "missing.yaml").string()), EInOutError);
}

TEST(Environment, AnEscapedLineBreakBetweenBracesGivesTextThatIsNeverReadAsAReference) {
  // A double-quoted value whose escaped line break joins "{" and "{": the file never writes
  // "{{", the value holds it, and a request takes the value as text, not as a reference.
  const TVariables v = ParseEnvironment("b: 2\na: \"{\\\n{b}}\"\n", "joined.yaml");
  EXPECT_EQ(v.Text("a"), "{{b}}");
  EXPECT_EQ(SubstituteRequest("<value>{{a}} {{b}}</value>", v), "<value>{{b}} 2</value>");

  // The bytes a fuzz target found: the quote is never closed, so the value runs to the end,
  // where the last line break folds into a space.
  using namespace std::string_literals;
  const std::string found = "a1: \"\xffr{\xa3\0:{2\xff\xff{\xa3\0:{\\\n{27:\xffXN\n"s;
  const std::string value = "\xffr{\xa3\0:{2\xff\xff{\xa3\0:{{27:\xffXN "s;
  const TVariables f = ParseEnvironment(found, "found.yaml");
  EXPECT_EQ(f.Names(), std::vector<std::string>{"a1"});
  EXPECT_EQ(f.Text("a1"), value);
}

}  // namespace
}  // namespace brevandt

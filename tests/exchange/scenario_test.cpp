// Scenario files read: what each key becomes, and a file that does not say what it must is
// refused with its line.
#include "exchange/scenario.h"

#include <gtest/gtest.h>

#include <functional>

#include "exchange/json_values.h"
#include "exchange/scenario_runner.h"
#include "exchange/value_path.h"
#include "xmlrpc/value_reader.h"

namespace brevandt {
namespace {

TEST(Scenario, ReadsServerStepsCapturesAndChecks) {
  // The scenario is parsed from the string. The path passed after it gives the folder that request
  // files are resolved against, so calls/echo.xml becomes /work/s/calls/echo.xml.
  const TScenario s = ParseScenario(R"(
name: Staging
service: Staging server
variables: {a: 2, ids: [1, 2], label: "007"}
session: {sign-in: login, expired: {faultString: expired}}
steps:
  - {name: login, call: auth.login, params: [ann, "{{password}}"], capture: {token: result}}
  - call: records
    params: [3, "3", true, null, 1.5, {k: v}]
    expect: [{id: 1}]
    check:
      - {path: "result[0].name", matches: "^Rec"}
      - {fault: {faultCode: 4}}
      - {time-under: 250}
  - request: calls/echo.xml
)",
                                    "/work/s/staging.yaml");
  EXPECT_EQ(s.name, "Staging");
  EXPECT_EQ(s.service, "Staging server");
  EXPECT_EQ(s.variables.Text("label"), "007");  // quoted: a string
  EXPECT_EQ(s.variables.Value("ids")->Items().size(), 2u);
  // sign-in refers to a step by its name, here the first step.
  EXPECT_EQ(s.sign_in, "login");
  EXPECT_EQ(s.expired_pattern, "expired");
  ASSERT_EQ(s.steps.size(), 3u);
  EXPECT_EQ(s.steps[0].captures.at(0), (std::pair<std::string, std::string>{"token", "result"}));
  // A step without a name takes that of its method, and a request step takes its file's name
  // without the folder.
  EXPECT_EQ(s.steps[1].name, "records");
  // The YAML types survive: 3 stays a number and the quoted "3" a string, which matters because
  // they go out as different XML-RPC types.
  EXPECT_EQ(s.steps[1].params.dump(), R"([3,"3",true,null,1.5,{"k":"v"}])");
  // expect counts as a check of the whole result and comes before those listed under check: one
  // from expect and three from the list make four.
  ASSERT_EQ(s.steps[1].checks.size(), 4u);
  EXPECT_EQ(s.steps[1].checks[0].kind, TCheck::Kind::Result);
  EXPECT_EQ(s.steps[1].checks[1].kind, TCheck::Kind::Matches);
  EXPECT_EQ(s.steps[1].checks[2].fault_code, Json(4));
  EXPECT_EQ(s.steps[1].checks[3].limit.count(), 250);
  EXPECT_EQ(s.steps[2].request_file, "/work/s/calls/echo.xml");
  EXPECT_EQ(s.steps[2].name, "echo.xml");
}

TEST(Scenario, AFileThatDoesNotSayWhatItMust) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"server: x\nservice: y\nsteps:\n  - {call: a}\n",
       "names either a server (a URL) or a service, not both"},
      // A request file lies in the scenario's folder or below it.
      {"server: x\nsteps:\n  - {request: /etc/hostname}\n",
       "s.yaml, line 3: the request file \"/etc/hostname\" is outside the scenario's folder"},
      {"server: x\nsteps:\n  - {request: calls/../../x.xml}\n",
       "the request file \"calls/../../x.xml\" is outside the scenario's folder"},
      {"server: x\nsteps:\n  - {call: a, request: b.xml}\n",
       "s.yaml, line 3: a step has either call"},
      {"server: x\nsteps:\n  - {call: a, chek: []}\n", "line 3: a step has no \"chek\""},
      {"server: x\nsteps:\n  - {call: a, params: 3}\n", "line 3: params is a list"},
      {"server: x\nsteps:\n  - {call: a, check: [{path: x.y, equals: 1}]}\n",
       "The path \"x.y\" begins with neither result, params nor fault"},
      {"server: x\nsteps:\n  - {call: a, check: [{path: result, matches: \"(\"}]}\n",
       "\"(\" is not a pattern"},
      {"server: x\nsteps:\n  - {call: a, check: [{path: result}]}\n",
       "a check of a path says equals, not-equals, less-than"},
      {"server: x\nsteps:\n  - {call: a, check: [{time-under: -1}]}\n",
       "time-under is a whole number of 0 or more"},
      {"server: x\nsession: {sign-in: nobody}\nsteps:\n  - {call: a}\n",
       "no step is named \"nobody\""},
      {"server: x\nsteps:\n  - {call: a, capture: {1x: result}}\n",
       "\"1x\" is not a variable name"},
      {"server: [x\n", "s.yaml, line 2"},
      {"server: x\nvariables: {a: \"\xff\"}\nsteps:\n  - {call: a}\n",
       "s.yaml, line 2: holds text that is not UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      ParseScenario(c.text, "s.yaml");
      ADD_FAILURE() << "no error";
    } catch (const EScenarioError& e) {
      // Rows give the part of the message that matters, some with the file and line and some
      // without, so it is looked for anywhere in the text.
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

// Nine levels of ten aliases name a billion values in a few lines; a file of many megabytes
// takes gigabytes to read. Both are refused with a message, quickly.
TEST(Scenario, AliasBombsAndHugeFilesAreRefused) {
  // v0 has ten items, and each later list names the one before it ten times: v1 stands for 100
  // values, v2 for 1000, and so on up to v9. The text itself grows by only one short line a level.
  std::string bomb = "server: x\nvariables:\n  v0: &a0 [x, x, x, x, x, x, x, x, x, x]\n";
  for (int i = 1; i <= 9; ++i) {
    const std::string prev = "*a" + std::to_string(i - 1);
    bomb += "  v" + std::to_string(i) + ": &a" + std::to_string(i) + " [";
    for (int k = 0; k < 10; ++k) bomb += (k ? ", " : "") + prev;
    bomb += "]\n";
  }
  // With steps the file is complete, so the number of values is the one thing left to refuse.
  bomb += "steps:\n  - {call: a}\n";
  // 5u << 20 is 5242880 characters, over the 4 MB limit. They form one YAML comment, so the file
  // says nothing wrong and is refused for its size alone.
  const std::string huge = "server: x\nsteps:\n  - {call: a}\n" + std::string(5u << 20, '#') + "\n";
  const std::pair<std::string, std::string> cases[] = {
      {bomb, "values (an alias counts each time it is used)"},
      {huge, "s.yaml: the file is larger than 4 MB"},
  };
  for (const auto& [text, message] : cases) {
    try {
      ParseScenario(text, "s.yaml");
      // Reached if the text is accepted; not fatal, so the other case still runs.
      ADD_FAILURE() << "no error";
    } catch (const EScenarioError& e) {
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
    }
  }
}

TEST(ValuePath, PlacesInAReply) {
  using xmlrpc::Member;
  using xmlrpc::Value;
  xmlrpc::Message reply;
  reply.params = {Value::Array({Value::Struct({Member{"name", Value::String("a")}})}),
                  Value::Int(2)};
  // Passed to each ValueAt below. Each returned pointer is used before the next call is handed the
  // same scratch value.
  Value scratch;
  // "result" is the first of the reply's params, so this goes to item 0 of the array there and
  // then to its member "name". "params" reaches the whole list.
  EXPECT_EQ(ValueAt(reply, "result[0].name", scratch)->Text(), "a");
  EXPECT_EQ(ValueAt(reply, "params[1]", scratch)->AsInt(), 2);
  EXPECT_EQ(ValueAt(reply, "params", scratch)->Items().size(), 2u);
  // A sound path to a place the reply lacks gives null and does not throw: here an index past the
  // one item, then a missing member, then a fault in a reply that is none.
  EXPECT_EQ(ValueAt(reply, "result[1]", scratch), nullptr);
  EXPECT_EQ(ValueAt(reply, "result[0].other", scratch), nullptr);
  EXPECT_EQ(ValueAt(reply, "fault.faultCode", scratch), nullptr);
  // A malformed path throws, unlike one that finds nothing. The rows break off or go wrong in the
  // root, the index, the name or the quotes; in the last one the backslash escapes the closing
  // quote, so the quoted name never ends.
  for (const char* bad :
       {"", "res", "result[", "result[]", "result.", "result..a", "result[0]x", "result[\"a",
        "result[\"a\"", "result[\"a\"]x", "result[\"\\x\"]", "result[\"a\\\"]"})
    EXPECT_THROW(CheckPath(bad), EPathError) << bad;
}

// Every member name has a step that reads back as that name, so that a path a window writes
// finds, in a scenario, the value it was written for.
TEST(ValuePath, AMemberStepReadsBackAsItsName) {
  using xmlrpc::Member;
  using xmlrpc::Value;
  // A name goes after a dot as it is, unless it is empty, has a dot or an opening bracket, holds a
  // line break, or begins or ends with white space; then it is quoted in brackets. After a dot, a
  // quote, a backslash and a closing bracket need no escape; inside quotes, the quote and the
  // backslash do.
  const struct {
    // The literal with \x9F is split before its "e", because e is a hex digit and would be read as
    // part of the escape.
    std::string name;
    std::string step;
  } cases[] = {
      {"uid", ".uid"},
      {"gr\xC3\xB6\xC3\x9F"
       "e",
       ".gr\xC3\xB6\xC3\x9F"
       "e"},
      {"a]b\"c\\", ".a]b\"c\\"},
      {"in between", ".in between"},
      {"a.b", "[\"a.b\"]"},
      {"x[0]", "[\"x[0]\"]"},
      {"", "[\"\"]"},
      {" lead", "[\" lead\"]"},
      {"trail\t", "[\"trail\\t\"]"},
      {"two\nlines", "[\"two\\nlines\"]"},
      {"q\".b\\", "[\"q\\\".b\\\\\"]"},
  };
  std::vector<Member> members;
  // Each value carries its member's name, so a path that lands on the wrong member shows up in the
  // comparison below.
  for (const auto& c : cases) members.push_back({c.name, Value::String("value of " + c.name)});
  xmlrpc::Message reply;
  reply.params = {Value::Array({Value::Struct(members)})};
  Value scratch;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MemberStep(c.name), c.step);
    // For "a.b" this gives result[0]["a.b"]. Without the quotes the dot would split the name into
    // two steps.
    const std::string path = "result" + IndexStep(0) + MemberStep(c.name);
    const TPath read = ReadPath(path);
    // The root "result" is not a step, so the index is step 0 and the member step 1.
    ASSERT_EQ(read.steps.size(), 2u);
    EXPECT_EQ(read.steps[1].name, c.name);
    const Value* found = ValueAt(reply, path, scratch);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->Text(), "value of " + c.name);
  }
  // A check names the place as the path does.
  EXPECT_EQ(Mismatch(reply.params[0], Json::parse(R"([{"a.b": "other"}])"), "result"),
            R"(result[0]["a.b"]: expected "other", got "value of a.b")");
}

}  // namespace
}  // namespace brevandt

namespace brevandt {
namespace {

// A call and its reply written as a step read back as the same call with a check that the
// same reply passes, whatever the values hold; the step goes after the last one of a file at
// either indentation, and nowhere when steps is not the file's last part.
TEST(Scenario, ACallAndItsReplyBecomeAStepThatReadsBack) {
  // The values are picked to trip up YAML quoting: quotes, backslashes, a tab, a line break, a
  // {{x}} that has to stay text, and a key holding a colon and a blank. AAEC is the bytes 0, 1 and
  // 2, which plain text could not carry unharmed.
  const std::string call_xml =
      "<methodCall><methodName>odd \"name\"</methodName><params>"
      "<param><value><string>quote \" back\\\\ tab\t line\nü {{x}}</string></value></param>"
      "<param><value><base64>AAEC</base64></value></param>"
      "<param><value><dateTime.iso8601>20261216T04:00:00</dateTime.iso8601></value></param>"
      "<param><value><struct><member><name>a: b</name><value><double>1.5</double></value>"
      "</member><member><name>n</name><value><nil/></value></member></struct></value></param>"
      "</params></methodCall>";
  const xmlrpc::Message call = xmlrpc::ReadMessage(call_xml);
  // "- not a list" looks like a YAML list item and has to come back as a string. A value without a
  // type tag is a string in XML-RPC.
  const xmlrpc::Message result = xmlrpc::ReadMessage(
      "<methodResponse><params><param><value><array><data><value><i4>1</i4></value>"
      "<value>- not a list</value><value><boolean>0</boolean></value></data></array></value>"
      "</param></params></methodResponse>");
  const xmlrpc::Message fault = xmlrpc::ReadMessage(
      "<methodResponse><fault><value><struct><member><name>faultCode</name><value><int>-32601"
      "</int></value></member><member><name>faultString</name><value>no: such</value>"
      "</member></struct></value></fault></methodResponse>");
  const std::string step = StepText(call, result);
  const std::string fault_step = StepText(call, fault);

  // The two heads differ only in how far their list items are indented. An added step has to match
  // its neighbours, or the file would no longer parse as one list.
  for (const std::string& head : {std::string("server: http://h/\nsteps:\n- call: first\n"),
                                  std::string("server: http://h/\nsteps:\n  - call: first\n")}) {
    // The second step is added to the outcome of the first call, so WithStep also has to cope with
    // a file it wrote itself. The order is then: first, the step with the result, the step with
    // the fault.
    const std::string text = WithStep(WithStep(head, "s.yaml", step), "s.yaml", fault_step);
    const TScenario s = ParseScenario(text, "s.yaml");
    // Fatal, because the size is unsigned: with fewer than two steps, size() - 2 below would wrap
    // to a huge index.
    ASSERT_GE(s.steps.size(), 2u) << text;
    const TStep& added = s.steps[s.steps.size() - 2];
    EXPECT_EQ(added.method, "odd \"name\"");
    ASSERT_EQ(added.params.size(), 4u);
    // The params are compared by way of their JSON text, since ParseJsonValue turns the base64 and
    // date objects back into typed values.
    for (std::size_t i = 0; i < 4; ++i)
      EXPECT_EQ(ParseJsonValue(added.params[i].dump()), call.params[i]) << i << "\n" << text;
    ASSERT_EQ(added.checks.size(), 1u);
    // Mismatch returns an empty string when the value meets the expectation, so the step's own
    // check accepts the reply it was made from.
    EXPECT_EQ(Mismatch(result.params[0], added.checks[0].expected, "result"), "") << text;
    // The step written from the fault reply. Its single check expects the fault and its code, so
    // the step passes when the call fails in the same way.
    const TStep& failing = s.steps.back();
    ASSERT_EQ(failing.checks.size(), 1u);
    EXPECT_EQ(failing.checks[0].kind, TCheck::Kind::Fault);
    EXPECT_EQ(*failing.checks[0].fault_code, -32601);
  }
  EXPECT_THROW(WithStep("steps:\n  - call: a\nserver: http://h/\n", "s.yaml", step),
               EScenarioError);
  // A file that does not parse is refused instead of having text added to its end.
  EXPECT_THROW(WithStep("server: [", "s.yaml", step), EScenarioError);
  // The name has an apostrophe and a colon followed by a blank, which YAML would read as syntax if
  // the name were written without care.
  const TScenario fresh =
      ParseScenario(NewScenarioText("it's: new", "http://127.0.0.1:1/RPC2", step), "n.yaml");
  EXPECT_EQ(fresh.name, "it's: new");
  EXPECT_EQ(fresh.server, "http://127.0.0.1:1/RPC2");
  EXPECT_EQ(fresh.steps.size(), 1u);
}

}  // namespace
}  // namespace brevandt

namespace brevandt {
namespace {

// Each comparison of a path, against one reply: a table of checks that hold and of checks
// that fail, with the words of the failure. {{name}} compares as the value captured.
TEST(ScenarioChecks, EachComparisonHoldsOrSaysWhy) {
  // Both steps of each scenario below get this reply. Its struct has eight members, the number
  // that the length check of "result" counts.
  const std::string reply =
      "<?xml version=\"1.0\"?><methodResponse><params><param><value><struct>"
      "<member><name>gid</name><value>2089b05e</value></member>"
      "<member><name>n</name><value><int>5</int></value></member>"
      "<member><name>d</name><value><double>2.5</double></value></member>"
      "<member><name>state</name><value>STOPPED</value></member>"
      "<member><name>text</name><value>Hello w\xC3\xB6rld</value></member>"
      "<member><name>items</name><value><array><data>"
      "<value><struct><member><name>name</name><value>a</value></member></struct></value>"
      "<value><int>7</int></value>"
      "</data></array></value></member>"
      "<member><name>procs</name><value><array><data>"
      "<value><struct><member><name>name</name><value>web</value></member>"
      "<member><name>pid</name><value><int>11</int></value></member>"
      "<member><name>state</name><value>RUNNING</value></member></struct></value>"
      "<value><struct><member><name>name</name><value>db</value></member>"
      "<member><name>pid</name><value><int>12</int></value></member>"
      "<member><name>state</name><value>STOPPED</value></member></struct></value>"
      "</data></array></value></member>"
      "<member><name>none</name><value><array><data></data></array></value></member>"
      "</struct></value></param></params></methodResponse>";
  // A quoted {{n}} compares as the captured int 5, not as the string "5", so it can also serve as
  // a numeric bound. [*] over an empty list fails instead of passing with nothing checked, and a
  // selector that finds no item fails as a missing value.
  const struct {
    const char* check;
    const char* fails;  // null: holds
  } cases[] = {
      {"{path: result.gid, equals: \"{{gid}}\"}", nullptr},
      {"{path: result.n, equals: \"{{n}}\"}", nullptr},
      {"{path: result.n, equals: \"{{gid}}\"}", "result.n: expected \"2089b05e\", got 5"},
      {"{path: result.state, not-equals: RUNNING}", nullptr},
      {"{path: result.state, not-equals: STOPPED}",
       "result.state: expected anything but \"STOPPED\", got \"STOPPED\""},
      {"{path: result.n, less-than: 6}", nullptr},
      {"{path: result.n, less-than: 5}", "result.n: expected a number less than 5, got 5"},
      {"{path: result.n, at-most: 5}", nullptr},
      {"{path: result.d, greater-than: 2}", nullptr},
      {"{path: result.d, at-least: 2.6}", "result.d: expected a number at least 2.6, got 2.5"},
      {"{path: result.n, at-least: \"{{n}}\"}", nullptr},
      {"{path: result.state, greater-than: 1}",
       "result.state: expected a number greater than 1, got \"STOPPED\""},
      {"{path: result.state, one-of: [RUNNING, STOPPED]}", nullptr},
      {"{path: result.n, one-of: [1, 2]}", "result.n: expected one of [1,2], got 5"},
      {"{path: result.items, length: 2}", nullptr},
      {"{path: result.items, length: {at-least: 3}}",
       "result.items: expected a length at least 3, got 2"},
      {"{path: result, length: 8}", nullptr},
      {"{path: result.text, length: 11}", nullptr},  // characters, not bytes
      {"{path: result.n, length: 1}", "result.n: expected an array, a struct or a string, got"},
      {"{path: result.items, contains: 7}", nullptr},
      {"{path: result.items, contains: {name: a}}", nullptr},
      {"{path: result.items, contains: {name: b}}",
       "result.items: expected an item matching {\"name\":\"b\"}, got"},
      {"{path: result.text, contains: \"w\xC3\xB6r\"}", nullptr},
      {"{path: result.text, contains: World}",
       "result.text: expected a string containing \"World\", got"},
      {"{path: result.n, contains: 5}", "result.n: expected an array or a string, got an int"},
      // An item picked by a member; every item with [*], the first that fails named.
      {"{path: \"result.procs[name=web].state\", equals: RUNNING}", nullptr},
      {"{path: \"result.procs[pid=12].name\", equals: db}", nullptr},
      {"{path: \"result.procs[name=cron].state\", equals: RUNNING}",
       "result.procs[name=cron].state: expected a value, the reply has none there"},
      {"{path: \"result.procs[*].pid\", greater-than: 0}", nullptr},
      {"{path: \"result.procs[*].state\", equals: RUNNING}",
       "result.procs[1].state: expected \"RUNNING\", got \"STOPPED\""},
      {"{path: \"result.none[*].state\", equals: RUNNING}",
       "result.none[*].state: expected items to check, the reply has none there"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.check);
    // Step a does nothing but capture gid and n, so that the check under test, in step b, can use
    // them as {{gid}} and {{n}}.
    const TScenario s = ParseScenario(
        std::string("steps:\n  - call: a\n    capture: {gid: result.gid, n: result.n}\n"
                    "  - call: b\n    check: ") +
            c.check + "\n",
        "/work/s/checks.yaml");
    // The runner gets its exchange as a function from request to reply text, so a canned reply
    // stands in for a server.
    TScenarioRunner runner([&](const std::string&) { return reply; });
    const TScenarioResult r = runner.Run(s, TVariables());
    ASSERT_EQ(r.steps.size(), 2u);
    // Fatal, because without its captures step b would fail for a reason that has nothing to do
    // with the check.
    ASSERT_EQ(r.steps[0].outcome, TStepResult::Outcome::Passed) << r.steps[0].message;
    if (!c.fails) {
      EXPECT_EQ(r.steps[1].outcome, TStepResult::Outcome::Passed) << r.steps[1].message;
    } else {
      EXPECT_EQ(r.steps[1].outcome, TStepResult::Outcome::Failed);
      // rfind from position 0 can only match at the start, so this tests how the message begins;
      // rows that end in "got" leave the printed value open.
      EXPECT_EQ(r.steps[1].message.rfind(c.fails, 0), 0u) << r.steps[1].message;
    }
  }
}

// Builds a reply whose result is a struct with the one member statename. The state goes into the
// XML without escaping, so it must not hold markup characters.
std::string StateReply(const std::string& state) {
  return "<?xml version=\"1.0\"?><methodResponse><params><param><value><struct><member>"
         "<name>statename</name><value>" +
         state + "</value></member></struct></value></param></params></methodResponse>";
}

// retry: the call is made again until its checks pass, and the report says after how many
// tries; a check still failing when the time is up fails with what the last try got.
// continue-on-failure lets the steps after a failure run.
TEST(ScenarioSteps, RetryUntilTheChecksPassAndGoOnAfterAFailure) {
  // The first row has a minute, enough for the third call to pass. In the second, "within: 1" has
  // no unit and has to be about as short as 1ms: with a whole second the third call would come in
  // time and the step would pass. The last two rows do not retry, so their one call gets RUNNING
  // and fails; they set continue-on-failure on the step and on the whole file.
  const struct {
    const char* text;
    std::vector<TStepResult::Outcome> outcomes;
    const char* message;  // of the first step, from its start
  } cases[] = {
      {"steps:\n  - call: s\n    retry: {every: 1ms, within: 1m}\n"
       "    check: {path: result.statename, equals: STOPPED}\n  - call: t\n",
       {TStepResult::Outcome::Passed, TStepResult::Outcome::Passed},
       "after 3 tries in "},
      {"steps:\n  - call: s\n    retry: {every: 1ms, within: 1}\n"
       "    check: {path: result.statename, equals: STOPPED}\n  - call: t\n",
       {TStepResult::Outcome::Failed, TStepResult::Outcome::Skipped},
       "result.statename: expected \"STOPPED\", got \"RUNNING\""},
      {"steps:\n  - call: s\n    continue-on-failure: true\n"
       "    check: {path: result.statename, equals: STOPPED}\n  - call: t\n",
       {TStepResult::Outcome::Failed, TStepResult::Outcome::Passed},
       "result.statename"},
      {"continue-on-failure: true\nsteps:\n  - call: s\n"
       "    check: {path: result.statename, equals: STOPPED}\n  - call: t\n",
       {TStepResult::Outcome::Failed, TStepResult::Outcome::Passed},
       "result.statename"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Counts from zero for each row, since the replies depend on it.
    int calls = 0;
    // The count goes up before the comparison, so calls 1 and 2 get RUNNING and call 3 is the
    // first to get STOPPED. Hence the "after 3 tries" in the first row.
    TScenarioRunner runner(
        [&](const std::string&) { return StateReply(++calls >= 3 ? "STOPPED" : "RUNNING"); });
    const TScenarioResult r = runner.Run(ParseScenario(c.text, "/work/s/retry.yaml"), TVariables());
    // A skipped step still has an entry in the results, so both indexes below are valid in each
    // row.
    ASSERT_EQ(r.steps.size(), 2u);
    EXPECT_EQ(r.steps[0].outcome, c.outcomes[0]) << r.steps[0].message;
    EXPECT_EQ(r.steps[1].outcome, c.outcomes[1]) << r.steps[1].message;
    EXPECT_EQ(r.steps[0].message.rfind(c.message, 0), 0u) << r.steps[0].message;
  }
  // Refused in turn: a retry that is no map, one without within, a wait of zero, a wait longer
  // than the whole time allowed, and a flag that is neither true nor false.
  for (const char* bad : {"retry: 3", "retry: {every: 1s}", "retry: {every: 0s, within: 1s}",
                          "retry: {every: 1h, within: 1s}", "continue-on-failure: maybe"}) {
    SCOPED_TRACE(bad);
    // The four blanks before the bad key put it inside step s, level with "call".
    EXPECT_THROW(
        ParseScenario(std::string("steps:\n  - call: s\n    ") + bad + "\n", "/work/s/retry.yaml"),
        Exception);
  }
}

// expect-error: a step that must fail passes when the exchange fails with a matching message
// (refused, an HTML page), and fails when it fails otherwise or when a reply comes.
TEST(ScenarioSteps, AnExpectedErrorPassesTheStep) {
  const struct {
    // A function and not a text, so that the exception is thrown inside Run, where a real exchange
    // would fail. The lambdas that only throw must name their return type; it would otherwise be
    // void and not fit std::function.
    std::function<std::string()> exchange;
    const char* pattern;
    TStepResult::Outcome outcome;
    const char* message;
  } cases[] = {
      {[]() -> std::string { throw Exception("Socket Error # 10061\r\nConnection refused."); },
       "refused", TStepResult::Outcome::Passed, ""},
      {[]() -> std::string { throw Exception("HTTP/1.0 401 Unauthorized"); }, "refused",
       TStepResult::Outcome::Failed,
       "expected an error matching \"refused\", got: HTTP/1.0 401 Unauthorized"},
      {[] { return std::string("<html><body>Sign in</body></html>"); }, "web page|HTML|html",
       TStepResult::Outcome::Passed, ""},
      {[] { return StateReply("RUNNING"); }, "refused", TStepResult::Outcome::Failed,
       "expected an error matching \"refused\", got a reply: {\"statename\":\"RUNNING\"}"},
  };
  // In the HTML row the exchange itself succeeds and the error comes from reading the page as a
  // reply; such an error counts for expect-error too. In the last row a proper reply arrives, so
  // the step fails and the message shows its result as JSON.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    TScenarioRunner runner([&](const std::string&) { return c.exchange(); });
    const TScenarioResult r = runner.Run(
        ParseScenario(std::string("steps:\n  - call: s\n    expect-error: \"") + c.pattern + "\"\n",
                      "/work/s/error.yaml"),
        TVariables());
    ASSERT_EQ(r.steps.size(), 1u);
    EXPECT_EQ(r.steps[0].outcome, c.outcome) << r.steps[0].message;
    // The whole message is compared here, and it is empty when the expected error came.
    EXPECT_EQ(r.steps[0].message, c.message);
  }
  // expect-error and expect exclude each other: one wants the exchange to fail, the other wants a
  // result to compare.
  EXPECT_THROW(ParseScenario("steps:\n  - call: s\n    expect-error: x\n    expect: 1\n",
                             "/work/s/error.yaml"),
               Exception);
}

TEST(ScenarioChecks, ABadComparisonIsRefusedWithItsLine) {
  // Refused in turn: a bound that is no number, one-of without a list, a length with an unknown
  // comparison, a length with two comparisons where one is allowed, and an unknown key.
  for (const char* check :
       {"{path: result, less-than: abc}", "{path: result, one-of: 3}",
        "{path: result, length: {about: 3}}", "{path: result, length: {at-least: 1, at-most: 2}}",
        "{path: result, frobnicates: 1}"}) {
    SCOPED_TRACE(check);
    // The exception comes from ParseScenario, so a bad check stops the scenario before its first
    // call is made.
    EXPECT_THROW(ParseScenario(std::string("steps:\n  - call: b\n    check: ") + check + "\n",
                               "/work/s/checks.yaml"),
                 Exception);
  }
}

}  // namespace
}  // namespace brevandt

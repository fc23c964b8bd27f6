// "run": scenarios against Python's own XML-RPC server: a sign-in whose session expires, a
// failing check of each kind, what could not run, and the JUnit file as Python reads it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/process.h"

namespace brevandt {
namespace {

using test::ProcessResult;

class RunCli : public ::testing::Test {
 protected:
  // Runs `run` over the scenario `text` (written to a file), against `peer`.
  ProcessResult RunScenario(const test::PythonPeer& peer, const std::string& text,
                            std::vector<std::string> more = {}) {
    const std::string file = (dir / "scenario.yaml").string();
    test::WriteFile(file,
                    "server: http://127.0.0.1:" + std::to_string(peer.port()) + "/RPC2\n" + text);
    std::vector<std::string> argv = {test::BinPath("brevandt-xmlrpc-cli")};
    argv.insert(argv.end(), more.begin(), more.end());
    argv.push_back("run");
    argv.push_back(file);
    return test::RunProcess(argv);
  }

  test::TempDir dir;
};

// The session serves two calls; the third whoami meets "session expired", signs in again
// once and goes on with the new token.
TEST_F(RunCli, ASignInWhoseSessionExpires) {
  test::PythonPeer peer;
  ProcessResult r = RunScenario(peer, R"(
session: {sign-in: login, expired: {faultCode: 401, faultString: expired}}
steps:
  - name: login
    call: login
    params: [ann, "{{password}}"]
    capture: {token: result}
  - {name: one, call: whoami, params: ["{{token}}"], expect: ann}
  - {name: two, call: whoami, params: ["{{token}}"], expect: ann}
  - {name: three, call: whoami, params: ["{{token}}"], expect: ann}
  - {name: the new session, call: echo, params: ["{{token}}"], expect: t2}
)",
                                {"--var", "password=pw"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("5 steps: 5 passed"), std::string::npos) << r.out;
  // A wrong password fails the sign-in and skips the rest.
  ProcessResult wrong = RunScenario(peer, R"(
steps:
  - {name: login, call: login, params: [ann, nope], capture: {token: result}}
  - {name: one, call: whoami, params: ["{{token}}"]}
)");
  EXPECT_EQ(wrong.exit_code, 1);
  EXPECT_NE(wrong.out.find("  FAILED  login: the reply is a fault: #403 : wrong password"),
            std::string::npos)
      << wrong.out;
  EXPECT_NE(wrong.out.find("  skipped one\n"), std::string::npos) << wrong.out;
}

TEST_F(RunCli, AFailedCheckOfEachKindSaysWhereAndWhat) {
  test::PythonPeer peer;
  struct Case {
    const char* step;
    const char* line;
  };
  const Case cases[] = {
      {"{call: add, params: [2, 3], expect: 6}", "FAILED  add: result: expected 6, got 5"},
      {"{call: records, params: [2], check: [{path: \"result[1].name\", equals: Record 2}]}",
       "FAILED  records: result[1].name: expected \"Record 2\", got \"Record 1\""},
      {"{call: records, params: [2], expect: [{id: 0}, {id: 1, extra: x}]}",
       "FAILED  records: result[1].extra: expected \"x\", missing"},
      {"{call: records, params: [1], expect: [{}, {}]}",
       "FAILED  records: result: expected 2 items, got 1"},
      {"{call: hello, check: [{path: result, matches: \"^Hello\"}]}",
       "FAILED  hello: result: expected a match of \"^Hello\", got"},
      {"{call: add, params: [2, 3], check: [{path: result, type: string}]}",
       "FAILED  add: result: expected a string, got an int 5"},
      {"{call: add, params: [2, 3], check: [{fault: true}]}",
       "FAILED  add: expected a fault, got a result"},
      {"{call: fail, check: [{fault: {faultCode: 5}}]}",
       "FAILED  fail: expected the fault #5 , got #4 : Too many parameters"},
      {"{call: fail}", "FAILED  fail: the reply is a fault: #4 : Too many parameters"},
      {"{call: add, params: [2, 3], check: [{time-under: 0}]}", "ms, expected under 0 ms"},
      {"{call: add, params: [1, 1], capture: {x: \"result[0]\"}}",
       "FAILED  add: capture x: result[0]: the reply has no value there"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    ProcessResult r = RunScenario(
        peer, std::string("steps:\n  - ") + c.step + "\n  - {name: after, call: hello}\n");
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  skipped after\n"), std::string::npos) << r.out;
  }
}

TEST_F(RunCli, WhatCannotRunExitsWithTwo) {
  test::PythonPeer peer;
  struct Case {
    const char* text;
    const char* line;
  };
  const Case cases[] = {
      {"steps:\n  - {call: echo, params: [\"{{nobody}}\"]}\n",
       "ERROR   echo: The variable \"nobody\" in the params is not defined"},
      {"steps:\n  - {request: missing.xml}\n", "ERROR   missing.xml: "},
      {"steps:\n  - {call: echo, params: [1], check: [{path: \"result[x]\", equals: 1}]}\n",
       "line 3: The path \"result[x]\" has an index that is not a number"},
      {"steps: []\n", "a scenario has a list of steps"},
      {"stepz:\n  - {call: echo}\n", "line 2: a scenario has no \"stepz\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ProcessResult r = RunScenario(peer, c.text);
    EXPECT_EQ(r.exit_code, 2) << r.out << r.err;
    EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
  }
}

// The JUnit file as a reader nobody here wrote takes it: Python's xml.etree.
TEST_F(RunCli, JUnitAsPythonReadsIt) {
  test::PythonPeer peer;
  const std::string junit = (dir / "results.xml").string();
  ProcessResult r = RunScenario(peer, R"(
name: A <mixed> & "quoted" run
steps:
  - {name: adds, call: add, params: [2, 3], expect: 5}
  - {name: "wrong & <bold>", call: add, params: [2, 3], expect: 6}
  - {name: after, call: hello}
)",
                                {"--junit", junit});
  EXPECT_EQ(r.exit_code, 1) << r.out;
  ProcessResult read = test::RunProcess(
      {"/usr/bin/python3", "-c",
       "import sys, xml.etree.ElementTree as E\n"
       "root = E.parse(sys.argv[1]).getroot()\n"
       "s = root.find('testsuite')\n"
       "print(root.tag, s.get('name'), s.get('tests'), s.get('failures'), s.get('skipped'))\n"
       "for c in s.findall('testcase'):\n"
       "  f = c.find('failure')\n"
       "  print(c.get('name'), 'skipped' if c.find('skipped') is not None else '',\n"
       "        f.get('message') if f is not None else '', float(c.get('time')) >= 0)\n",
       junit});
  EXPECT_EQ(read.exit_code, 0) << read.err;
  EXPECT_EQ(read.out,
            "testsuites A <mixed> & \"quoted\" run 3 1 1\n"
            "adds   True\n"
            "wrong & <bold>  result: expected 6, got 5 True\n"
            "after skipped  True\n");
  // The same results as JSON.
  ProcessResult json = RunScenario(
      peer, "steps:\n  - {name: adds, call: add, params: [2, 3], expect: 6}\n", {"--json"});
  EXPECT_EQ(json.exit_code, 1);
  ProcessResult parsed =
      test::RunProcess({"/usr/bin/python3", "-c",
                        "import sys, json\n"
                        "r = json.load(sys.stdin)[0]\n"
                        "s = r['steps'][0]\n"
                        "print(s['name'], s['outcome'], s['message'], s['ms'] >= 0)\n"},
                       json.out);
  EXPECT_EQ(parsed.out, "adds failed result: expected 6, got 5 True\n") << json.out << parsed.err;
}

}  // namespace
}  // namespace brevandt

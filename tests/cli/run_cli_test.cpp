// "run": scenarios against Python's own XML-RPC server: a sign-in whose session expires, a
// failing check of each kind, what could not run, the JUnit file as Python reads it, a folder
// that runs as its files run alone, and where the command line's credentials go.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <regex>
#include <sstream>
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

// A message of two lines (a status and what it means) stays on the step's one line; a name
// holding a control character reaches JUnit as text that XML 1.0 can hold.
TEST_F(RunCli, EveryStepIsOneLineAndJUnitIsXml) {
  test::PythonPeer peer;
  const std::string file = (dir / "scenario.yaml").string();
  test::WriteFile(file, "server: http://127.0.0.1:" + std::to_string(peer.port()) +
                            "/nope\nsteps:\n  - {name: \"bell\\x07 here\", call: hello}\n");
  const std::string junit = (dir / "results.xml").string();
  const ProcessResult r =
      test::RunProcess({test::BinPath("brevandt-xmlrpc-cli"), "--junit", junit, "run", file});
  EXPECT_EQ(r.exit_code, 2) << r.out;
  EXPECT_NE(
      r.out.find("  ERROR   bell\\x07 here: HTTP/1.0 404 Not Found - Nothing answers at /nope"),
      std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find('\r'), std::string::npos) << r.out;
  const ProcessResult read = test::RunProcess(
      {"/usr/bin/python3", "-c",
       "import sys, xml.etree.ElementTree as E\n"
       "c = E.parse(sys.argv[1]).getroot().find('testsuite').find('testcase')\n"
       "e = c.find('error')\n"
       "print(repr(c.get('name')), repr(e.get('message')[:22]), repr(e.text.splitlines()[0]))\n",
       junit});
  EXPECT_EQ(read.exit_code, 0) << read.err << test::ReadFile(junit);
  EXPECT_EQ(read.out, "'bell\\\\x07 here' 'HTTP/1.0 404 Not Found' 'HTTP/1.0 404 Not Found'\n")
      << test::ReadFile(junit);
}

// A recording peer: what it received, one entry per request.
class Recorded {
 public:
  explicit Recorded(const std::filesystem::path& file) : file_(file) {}
  // The requests that arrived since the last call.
  std::vector<nlohmann::json> Next() {
    std::string all = std::filesystem::exists(file_) ? test::ReadFile(file_) : "";
    std::istringstream in(all.substr(seen_));
    seen_ = all.size();
    std::vector<nlohmann::json> got;
    for (std::string line; std::getline(in, line);) got.push_back(nlohmann::json::parse(line));
    return got;
  }
  static std::vector<std::string> Bodies(const std::vector<nlohmann::json>& requests) {
    std::vector<std::string> bodies;
    for (const auto& r : requests) bodies.push_back(r["body"]);
    return bodies;
  }

 private:
  std::filesystem::path file_;
  std::size_t seen_ = 0;
};

// The lines a run printed, without the times, which differ from run to run.
std::string Verdicts(const std::string& out, bool load) {
  static const std::regex times(R"( \([0-9]+ ms\))");
  std::istringstream in(out);
  std::string kept;
  for (std::string line; std::getline(in, line);) {
    if (line.find(" scenarios, ") != std::string::npos ||
        line.find(" scenario, ") != std::string::npos)
      continue;  // the summary
    if (load && (line.starts_with("  latency") || line.find(" calls/s") != std::string::npos))
      continue;
    kept += std::regex_replace(line, times, "") + "\n";
  }
  return kept;
}

// Scenarios of one step and of two, one passing, one failing, one from a request file and
// one with variables: a folder of them sends the same requests in the same order, and gives
// the same verdicts, as each file run alone; also when each runs several times.
TEST_F(RunCli, AFolderRunsAsEachOfItsFilesAlone) {
  const std::filesystem::path record = dir / "received.jsonl";
  test::PythonPeer peer({"--record", record.string()});
  Recorded recorded(record);
  const std::string server = "server: http://127.0.0.1:" + std::to_string(peer.port()) + "/RPC2\n";
  const std::filesystem::path suite = dir / "suite";
  std::filesystem::create_directories(suite / "calls");
  test::WriteFile(suite / "calls" / "hello.xml",
                  "<?xml version=\"1.0\"?><methodCall><methodName>hello</methodName></methodCall>");
  const std::vector<std::pair<std::string, std::string>> files = {
      {"a.yaml", "steps:\n  - {call: add, params: [1, 2], expect: 3}\n"},
      {"b.yaml", "steps:\n  - {call: echo, params: [hello], expect: hello}\n"},
      {"c.yaml",
       "steps:\n  - {call: records, params: [2], check: [{path: \"result[1].name\", "
       "equals: Record 1}]}\n"},
      {"d.yaml", "steps:\n  - {request: calls/hello.xml}\n"},
      {"e.yaml", "steps:\n  - {call: add, params: [2, 2], expect: 5}\n  - {call: hello}\n"},
      {"f.yaml",
       "variables: {word: bye}\nsteps:\n  - {call: echo, params: [\"{{word}}\"], "
       "expect: bye}\n  - {call: add, params: [1, 2], expect: 3}\n"},
      {"g.yaml", "steps:\n  - {call: add, params: [5, 5], expect: 10}\n"},
  };
  for (const auto& [name, text] : files) test::WriteFile(suite / name, server + text);
  const std::string cli = test::BinPath("brevandt-xmlrpc-cli");
  for (const bool load : {false, true}) {
    SCOPED_TRACE(load ? "--repeat 2" : "once");
    std::vector<std::string> options = {cli};
    if (load) options.insert(options.end(), {"--repeat", "2"});
    options.push_back("run");
    std::vector<std::string> alone_bodies;
    std::string alone_verdicts;
    for (const auto& [name, text] : files) {
      std::vector<std::string> argv = options;
      argv.push_back((suite / name).string());
      const ProcessResult r = test::RunProcess(argv);
      ASSERT_NE(r.exit_code, 2) << r.out << r.err;
      for (const std::string& b : Recorded::Bodies(recorded.Next())) alone_bodies.push_back(b);
      alone_verdicts += Verdicts(r.out, load);
    }
    std::vector<std::string> argv = options;
    argv.push_back(suite.string());
    const ProcessResult together = test::RunProcess(argv);
    EXPECT_EQ(together.exit_code, 1) << together.out << together.err;
    EXPECT_EQ(Recorded::Bodies(recorded.Next()), alone_bodies);
    EXPECT_EQ(Verdicts(together.out, load), alone_verdicts);
    // What each file asks for is what was sent: the scenarios did pass and fail as written.
    EXPECT_NE(alone_verdicts.find(load ? "2 runs on 1 connection: 0 passed, 2 failed"
                                       : "FAILED  add: result: expected 5, got 4"),
              std::string::npos)
        << alone_verdicts;
    EXPECT_EQ(alone_bodies.size(), load ? 16u : 8u);
  }
}

// The command line's sign-in, header lines and client certificate go to the server that the
// command line names, never to a scenario's own.
TEST_F(RunCli, CommandLineCredentialsGoOnlyToTheServerTheCommandLineNames) {
  const std::filesystem::path record = dir / "received.jsonl";
  test::PythonPeer peer({"--record", record.string()});
  Recorded recorded(record);
  const std::string url = "http://127.0.0.1:" + std::to_string(peer.port()) + "/RPC2";
  test::WriteFile(dir / "own.yaml", "server: " + url + "\nsteps:\n  - {call: hello}\n");
  test::WriteFile(dir / "any.yaml", "steps:\n  - {call: hello}\n");
  const std::string cli = test::BinPath("brevandt-xmlrpc-cli");
  for (const std::vector<std::string>& credentials :
       std::vector<std::vector<std::string>>{{"--user", "ann:pw"},
                                             {"--header", "X-Token: t"},
                                             {"--cert", "c.pem", "--key", "k.pem"}}) {
    std::vector<std::string> argv = {cli};
    argv.insert(argv.end(), credentials.begin(), credentials.end());
    argv.insert(argv.end(), {"run", (dir / "own.yaml").string()});
    const ProcessResult refused = test::RunProcess(argv);
    EXPECT_EQ(refused.exit_code, 2) << refused.out;
    EXPECT_NE(refused.err.find("go to the server that the command line names: give it with --uri"),
              std::string::npos)
        << refused.err;
  }
  EXPECT_TRUE(recorded.Next().empty());
  // A scenario that names no server runs against the one the command line names, signed in.
  const ProcessResult named =
      test::RunProcess({cli, "--uri", url, "--user", "ann:pw", "run", (dir / "any.yaml").string()});
  EXPECT_EQ(named.exit_code, 0) << named.out << named.err;
  const auto got = recorded.Next();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]["authorization"], "Basic YW5uOnB3");
  // The history names the server the scenario's address names.
  const std::string history = (dir / "history.sqlite").string();
  EXPECT_EQ(test::RunProcess({cli, "--history", "--history-file", history, "--uri", url, "run",
                              (dir / "any.yaml").string()})
                .exit_code,
            0);
  const auto kept = nlohmann::json::parse(
      test::RunProcess({cli, "--history-file", history, "history", "--json"}).out);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0]["host"], "127.0.0.1");
  EXPECT_EQ(kept[0]["port"], peer.port());
  // Without one, it says where to name it.
  const ProcessResult nowhere = test::RunProcess({cli, "run", (dir / "any.yaml").string()});
  EXPECT_EQ(nowhere.exit_code, 2);
  EXPECT_NE(nowhere.out.find("the scenario names no server: add server: URL (or service: NAME), "
                             "or give --uri, --host, --unix-socket or --service"),
            std::string::npos)
      << nowhere.out;
}

// A request file outside the scenario's folder is never read, also through a link.
TEST_F(RunCli, RequestFilesStayInTheScenariosFolder) {
  test::PythonPeer peer;
  test::TempDir outside;
  test::WriteFile(outside / "secret.xml",
                  "<methodCall><methodName>SECRET</methodName></methodCall>");
  std::filesystem::create_symlink(outside / "secret.xml", dir / "link.xml");
  const ProcessResult r = RunScenario(peer, "steps:\n  - {request: link.xml}\n");
  EXPECT_EQ(r.exit_code, 2) << r.out;
  EXPECT_NE(r.out.find("ERROR   link.xml: The file \""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("is outside the folder"), std::string::npos) << r.out;
  const ProcessResult absolute = RunScenario(peer, "steps:\n  - {request: /etc/hostname}\n");
  EXPECT_EQ(absolute.exit_code, 2) << absolute.out;
  EXPECT_NE(
      absolute.out.find("the request file \"/etc/hostname\" is outside the scenario's folder"),
      std::string::npos)
      << absolute.out;
}

}  // namespace
}  // namespace brevandt

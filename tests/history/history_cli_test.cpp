// The command line's history end to end: brevandt-xmlrpc-cli --history against the demo
// server, then its history commands.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "support/fixtures.h"
#include "support/peers.h"
#include "support/process.h"

namespace brevandt {
namespace {

using test::ProcessResult;
using Json = nlohmann::json;

class HistoryCli : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new test::DemoServer();
    port_ = server_->port();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override { ASSERT_GT(port_, 0) << "the demo server did not report its port"; }

  // The command line on the demo server, keeping its history in this test's file.
  ProcessResult Cli(std::vector<std::string> args, const std::string& input = "",
                    int port = port_) {
    std::vector<std::string> argv = {test::BinPath("brevandt-xmlrpc-cli"),
                                     "--host",
                                     "127.0.0.1",
                                     "--port",
                                     std::to_string(port),
                                     "--uri",
                                     "http://127.0.0.1:" + std::to_string(port) + "/RPC2",
                                     "--history-file",
                                     store_.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return test::RunProcess(argv, input);
  }

  static std::string Sample(const std::string& name) {
    return test::ReadFile(std::string(BREVANDT_BIN_DIR) + "/samples/" + name);
  }

  static test::DemoServer* server_;
  static int port_;
  test::TempDir dir_;
  std::filesystem::path store_ = dir_ / "history.sqlite";
};

test::DemoServer* HistoryCli::server_ = nullptr;
int HistoryCli::port_ = 0;

TEST_F(HistoryCli, RecordsExchangesAndListsShowsDeletesAndClears) {
  // Without --history nothing is kept; reading a history never made does not make one.
  EXPECT_EQ(Cli({"call"}, Sample("demo.add.xml")).exit_code, 0);
  EXPECT_EQ(Cli({"history", "--json"}).out, "[]\n");
  EXPECT_EQ(Cli({"history", "clear"}).exit_code, 0);
  EXPECT_FALSE(std::filesystem::exists(store_));

  EXPECT_EQ(Cli({"--history", "call"}, Sample("demo.add.xml")).exit_code, 0);
  EXPECT_EQ(Cli({"--history", "call"}, Sample("demo.fault.xml")).exit_code, 1);
  EXPECT_EQ(Cli({"--history", "list-methods"}).exit_code, 0);
  // A failure is kept too; port 1 on the loopback refuses.
  EXPECT_EQ(Cli({"--history", "call"}, Sample("demo.add.xml"), 1).exit_code, 2);

  ProcessResult list = Cli({"history"});
  ASSERT_EQ(list.exit_code, 0) << list.err;
  const std::string port = std::to_string(port_);
  // A heading and four entries, newest first.
  std::vector<std::string> lines;
  for (std::size_t at = 0, nl; (nl = list.out.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(list.out.substr(at, nl - at));
  ASSERT_EQ(lines.size(), 5u) << list.out;
  EXPECT_EQ(lines[0].rfind("ID  WHEN", 0), 0u) << lines[0];
  EXPECT_NE(lines[1].find("demo.add"), std::string::npos);
  EXPECT_NE(lines[1].find("127.0.0.1:1 "), std::string::npos);
  EXPECT_NE(lines[1].find("failure: "), std::string::npos);
  EXPECT_NE(lines[2].find("system.listMethods"), std::string::npos);
  EXPECT_NE(lines[3].find("fault 4: This method always answers with a fault."), std::string::npos);
  EXPECT_NE(lines[4].find("127.0.0.1:" + port), std::string::npos);
  EXPECT_NE(lines[4].find(" ms  "), std::string::npos);
  EXPECT_EQ(lines[4].substr(lines[4].size() - 5), "reply");

  ProcessResult json = Cli({"history", "--json", "--limit", "3"});
  ASSERT_EQ(json.exit_code, 0) << json.err;
  Json all = Json::parse(json.out);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0]["outcome"], "failure");
  EXPECT_EQ(all[1]["command"], "cli list-methods");
  EXPECT_EQ(all[2]["outcome"], "fault");
  EXPECT_EQ(all[2]["fault_code"], 4);
  EXPECT_EQ(all[2]["method"], "demo.fault");
  EXPECT_EQ(all[2]["port"], port_);
  EXPECT_EQ(all[2]["uri"], "http://127.0.0.1:" + port + "/RPC2");
  EXPECT_EQ(Json::parse(Cli({"history", "--json", "--filter", "ALWAYS answers"}).out).size(), 1u);

  // One whole, as text and as JSON.
  const std::string first = std::to_string(all[2]["id"].get<int>() - 1);
  ProcessResult show = Cli({"history", "show", first});
  ASSERT_EQ(show.exit_code, 0) << show.err;
  EXPECT_NE(show.out.find("Method:    demo.add\n"), std::string::npos) << show.out;
  EXPECT_NE(show.out.find("Command:   cli call\n"), std::string::npos);
  EXPECT_NE(show.out.find("Request:\n" + Sample("demo.add.xml")), std::string::npos);
  EXPECT_NE(show.out.find("<value><int>5</int></value>"), std::string::npos);
  Json one = Json::parse(Cli({"history", "show", first, "--json"}).out);
  EXPECT_EQ(one["request"], Sample("demo.add.xml"));
  EXPECT_NE(one["reply"].get<std::string>().find("<methodResponse>"), std::string::npos);
  EXPECT_EQ(one["outcome"], "reply");

  EXPECT_EQ(Cli({"history", "delete", first}).exit_code, 0);
  ProcessResult gone = Cli({"history", "show", first});
  EXPECT_EQ(gone.exit_code, 2);
  EXPECT_EQ(gone.err, "No history entry " + first + "\n");
  EXPECT_EQ(Cli({"history", "show", "x"}).exit_code, 2);
  EXPECT_EQ(Json::parse(Cli({"history", "--json"}).out).size(), 3u);
  EXPECT_EQ(Cli({"history", "clear"}).exit_code, 0);
  EXPECT_EQ(Cli({"history", "--json"}).out, "[]\n");
}

// A variable read from the environment is sent, and kept in the log and the history as its
// name: the text stays where it was.
TEST_F(HistoryCli, ASecretFromTheEnvironmentIsKeptAsItsName) {
  ::setenv("BREVANDT_TEST_SECRET", "s3cret&<pw>", 1);
  test::WriteFile(dir_ / "staging.env.yaml", "pw: {env: BREVANDT_TEST_SECRET}\n");
  const std::string log = (dir_ / "cli.log").string();
  const ProcessResult r =
      Cli({"--env", (dir_ / "staging.env.yaml").string(), "--log", log, "--history", "call"},
          "<?xml version=\"1.0\"?><methodCall><methodName>demo.echo</methodName><params><param>"
          "<value><string>{{pw}}</string></value></param></params></methodCall>");
  ::unsetenv("BREVANDT_TEST_SECRET");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("s3cret&amp;&lt;pw&gt;"), std::string::npos) << r.out;  // it was sent
  const std::string logged = test::ReadFile(log);
  const Json kept = Json::parse(Cli({"history", "show", "1", "--json"}).out);
  for (const std::string& text :
       {logged, kept["request"].get<std::string>(), kept["reply"].get<std::string>()}) {
    EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
    EXPECT_NE(text.find("<string>{{pw}}</string>"), std::string::npos) << text;
  }
  // A short one is taken out of the texts between the tags only: the markup stays whole.
  ::setenv("BREVANDT_TEST_SECRET", "in", 1);
  const ProcessResult short_one =
      Cli({"--env", (dir_ / "staging.env.yaml").string(), "--log", log, "call"},
          "<?xml version=\"1.0\"?><methodCall><methodName>demo.echo</methodName><params><param>"
          "<value><string>{{pw}} main</string></value></param></params></methodCall>");
  ::unsetenv("BREVANDT_TEST_SECRET");
  ASSERT_EQ(short_one.exit_code, 0) << short_one.err;
  EXPECT_NE(test::ReadFile(log).find("<string>{{pw}} ma{{pw}}</string>"), std::string::npos)
      << test::ReadFile(log);
}

TEST_F(HistoryCli, TwoCommandLinesAtOnceKeepEveryEntry) {
  auto calls = [&] {
    for (int i = 0; i < 8; ++i)
      EXPECT_EQ(Cli({"--history", "call"}, Sample("demo.echo.xml")).exit_code, 0);
  };
  std::thread a(calls), b(calls);
  a.join();
  b.join();
  EXPECT_EQ(Json::parse(Cli({"history", "--json"}).out).size(), 16u);
}

TEST_F(HistoryCli, AStoreThatCannotBeWrittenIsReportedOnceAndTheCallStillWorks) {
  test::WriteFile(dir_ / "file", "x");
  store_ = dir_ / "file" / "history.sqlite";
  ProcessResult r = Cli({"--history", "call"}, Sample("demo.add.xml"));
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("<value><int>5</int></value>"), std::string::npos);
  EXPECT_EQ(
      r.err.rfind("History not kept: The history \"" + store_.string() + "\" cannot be used: ", 0),
      0u)
      << r.err;
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1);  // one line

  // Reading it is a failure of the command itself.
  ProcessResult list = Cli({"history"});
  EXPECT_EQ(list.exit_code, 2);
  EXPECT_NE(list.err.find("cannot be used"), std::string::npos);
}

TEST(HistoryCliHelp, ListsTheHistoryCommands) {
  ProcessResult help = test::RunProcess({test::BinPath("brevandt-xmlrpc-cli"), "--help"});
  for (const char* text : {"--history ", "--history-file FILE", "history show ID", "history clear",
                           "--limit N", "--json"})
    EXPECT_NE(help.out.find(text), std::string::npos) << text;
  ProcessResult bad = test::RunProcess({test::BinPath("brevandt-xmlrpc-cli"), "history", "show"});
  EXPECT_EQ(bad.exit_code, 2);
  EXPECT_EQ(bad.err.rfind("history show takes one entry number\n\nUsage:", 0), 0u) << bad.err;
}

}  // namespace
}  // namespace brevandt

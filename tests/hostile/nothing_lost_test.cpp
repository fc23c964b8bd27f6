// Nothing the user has is lost: log lines written by two programs at once stay whole, and
// the settings file survives a crash or a full disk in the middle of being written.
#include <gtest/gtest.h>

#include <cctype>
#include <thread>

#include "support/fixtures.h"
#include "support/loopback_server.h"
#include "support/process.h"
#include "util/inifile.h"

namespace brevandt::test {
namespace {

TEST(NothingLost, TwoProgramsLoggingAtOnceKeepEveryLineWhole) {
  TempDir dir;
  const std::string log = (dir / "shared.log").string();
  const int runs = 15;
  // Each program posts a request of its own, long enough that a split write would show.
  auto program = [&](char tag) {
    const std::string reply = "<methodResponse><params/></methodResponse>";
    std::vector<Script> scripts(
        runs, Script::Reply("HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(reply.size()) +
                            "\r\n\r\n" + reply));
    LoopbackServer server(scripts);
    const std::string request =
        "<methodCall><methodName>" + std::string(20000, tag) + "</methodName></methodCall>";
    for (int i = 0; i < runs; ++i) {
      ProcessResult r =
          RunProcess({BinPath("brevandt-xmlrpc-cli"), "--host", "127.0.0.1", "--port",
                      std::to_string(server.Port()), "--uri", "/", "--log", log, "call", "-"},
                     request);
      EXPECT_EQ(r.exit_code, 0) << r.err;
    }
  };
  std::thread a(program, 'a'), b(program, 'b');
  a.join();
  b.join();
  const std::string text = ReadFile(log);
  std::size_t lines = 0, requests_a = 0, requests_b = 0, start = 0;
  // "yyyy-mm-dd hh:nn:ss" and a TAB (checked by hand: a regular expression recurses per
  // character and would not cope with lines of this length).
  auto stamped = [](const std::string& line) {
    const char* form = "dddd-dd-dd dd:dd:dd\t";
    if (line.size() < 20) return false;
    for (int i = 0; i < 20; ++i) {
      if (form[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(line[i])) : line[i] != form[i])
        return false;
    }
    return true;
  };
  while (start < text.size()) {
    std::size_t end = text.find("\r\n", start);
    ASSERT_NE(end, std::string::npos);
    const std::string line = text.substr(start, end - start);
    ASSERT_TRUE(stamped(line)) << line.substr(0, 80);
    if (line.find(std::string(20000, 'a')) != std::string::npos) ++requests_a;
    if (line.find(std::string(20000, 'b')) != std::string::npos) ++requests_b;
    EXPECT_FALSE(line.find('a' + std::string(5, 'b')) != std::string::npos ||
                 line.find('b' + std::string(5, 'a')) != std::string::npos)
        << "two lines mixed";
    ++lines;
    start = end + 2;
  }
  EXPECT_EQ(requests_a, static_cast<std::size_t>(runs));
  EXPECT_EQ(requests_b, static_cast<std::size_t>(runs));
  EXPECT_GE(lines, static_cast<std::size_t>(2 * runs * 6));
}

TEST(NothingLost, SettingsSurviveACrashOrAFullDiskWhileWriting) {
  TempDir dir;
  const std::string path = (dir / "brevandt-xmlrpc.ini").string();
  const std::string old_text = "[Connection]\nhost=old-host\nport=8080\n";
  for (const char* mode : {"kill", "full"}) {
    WriteFile(path, old_text);
    ProcessResult r = RunProcess({BinPath("ini_writer"), path, mode});
    EXPECT_NE(r.exit_code, 0) << mode;
    EXPECT_EQ(ReadFile(path), old_text) << mode;
    EXPECT_EQ(TIniFile(path).ReadString("Connection", "host", ""), "old-host");
    if (std::string(mode) == "full") {
      EXPECT_NE(r.err.find("brevandt-xmlrpc.ini"), std::string::npos) << r.err;
    }
  }
  ProcessResult ok = RunProcess({BinPath("ini_writer"), path, "ok"});
  EXPECT_EQ(ok.exit_code, 0);
  EXPECT_EQ(TIniFile(path).ReadString("Connection", "host", ""), "new-host");
  EXPECT_EQ(TIniFile(path).ReadInteger("Connection", "port", 0), 8080);
}

}  // namespace
}  // namespace brevandt::test

// The mock server's recordings read, written and replayed in process: what a rules file may
// say and what it may not, values compared as data, answers in turn, the system methods;
// whom the server answers, and passwords in its arguments.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "exchange/json_values.h"
#include "mock/access.h"
#include "mock/recordings.h"
#include "mock/replay.h"
#include "mock/secrets.h"
#include "support/fixtures.h"
#include "xmlrpc/value_reader.h"
#include "xmlrpc/value_writer.h"

namespace brevandt::mock {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using xmlrpc::Value;

TRecordings Rules(const std::string& text, const std::string& folder = ".") {
  return ParseRecordings(text, "rules.yaml", folder);
}

std::string Call(const std::string& method, const std::vector<Value>& params = {}) {
  return xmlrpc::WriteCall(method, params);
}

// The reply's one value as JSON, or its fault as {"faultCode": ..., "faultString": ...}.
std::string Result(const TServed& served) {
  const xmlrpc::Message m = xmlrpc::ReadMessage(served.body);
  if (m.kind == xmlrpc::Message::Kind::Response && m.params.size() == 1)
    return ValueToJson(m.params[0]).dump();
  return MessageToJson(m).dump();
}

Value Json(const std::string& text) {
  return ParseJsonValue(text);
}

std::string AliasBomb() {
  std::string params = "[&a0 [x, x, x, x, x, x, x, x, x, x]";
  for (int i = 1; i <= 9; ++i) {
    params += ", &a" + std::to_string(i) + " [";
    for (int k = 0; k < 10; ++k) params += (k ? ", *a" : "*a") + std::to_string(i - 1);
    params += "]";
  }
  return "calls:\n  - method: a\n    result: 1\n    params: " + params + "]\n";
}

TEST(MockRecordings, RulesThatCannotBeUsedNameTheirLine) {
  TempDir dir;
  WriteFile(dir / "outside.xml", "<methodResponse/>");
  std::filesystem::create_directory(dir / "rules");
  std::filesystem::create_symlink(dir / "outside.xml", dir / "rules" / "link.xml");
  const std::string folder = (dir / "rules").string();
  const struct {
    std::string yaml, error;
  } cases[] = {
      {"calls:\n  - method: a\n    reslt: 1\n", "rules.yaml, line 3: unknown key \"reslt\""},
      {"calls:\n  - result: 1\n", "line 2: a call names its method"},
      {"calls:\n  - method: a\n", "line 2: an answer is one of reply, result or fault"},
      {"calls:\n  - method: a\n    result: 1\n    fault: {code: 1}\n", "one of reply, result"},
      {"calls:\n  - method: a\n    reply: ../outside.xml\n",
       "line 3: \"../outside.xml\" leads out"},
      {"calls:\n  - method: a\n    reply: " + (dir / "outside.xml").string() + "\n",
       "is not a file name inside"},
      {"calls:\n  - method: a\n    reply: link.xml\n", "\"link.xml\" leads out of"},
      {"calls:\n  - method: a\n    reply: missing.xml\n", "cannot read missing.xml"},
      {"calls:\n  - method: a\n    fault: {code: 99999999999}\n", "a 32-bit whole number"},
      {"calls:\n  - method: a\n    result: 1\n    misbehave: {delay: -5}\n",
       "line 4: delay is a whole number"},
      {"calls:\n  - method: a\n    result: 1\n    misbehave: {status: 700}\n", "100 to 599"},
      {"calls:\n  - method: a\n    answers: []\n    \n", "answers is a list of answers"},
      {"calls:\n  - method: a\n    params: 5\n    result: 1\n", "params is a list"},
      {"calls: [\n", "rules.yaml, line"},
      {"other: 1\n", "recordings have no \"other\""},
      {"calls:\n  - method: a\n    result: 1\n    content-type: \"text/xml\\x00\"\n",
       "line 4: content-type is one line without control characters"},
      // Nine levels of ten aliases, and a file of megabytes, are bounded.
      {AliasBomb(), "values (an alias counts each time it is used)"},
      {"calls: []\n" + std::string(5u << 20, '#'), "the file is larger than 4 MB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.yaml);
    try {
      Rules(c.yaml, folder);
      ADD_FAILURE() << "accepted";
    } catch (const ERecordingsError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.error));
    }
  }
}

TEST(MockRecordings, ValuesCompareAsData) {
  const struct {
    const char *a, *b;
    bool same;
  } cases[] = {
      {R"({"x": 1, "y": [1, "two"]})", R"({"y": [1, "two"], "x": 1})", true},  // member order
      {R"({"x": 1})", R"({"x": 1, "y": 2})", false},
      {"5", "5.0", false},  // int and double differ
      {"2.50", "2.5", true},
      {"[1, [2, {\"a\": null}]]", "[1, [2, {\"a\": null}]]", true},
      {"[1, 2]", "[2, 1]", false},
      {"\"a \"", "\"a\"", false},  // text exactly
      {R"({"base64": "aGk="})", "\"hi\"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(SameValue(Json(c.a), Json(c.b)), c.same);
  }
  // An i8 holding a small number is the int a client of another language sends.
  EXPECT_TRUE(SameValue(Value::I8(7), Value::Int(7)));
  // A struct with a member written twice reads as its last one.
  EXPECT_TRUE(SameValue(Value::Struct({{"a", Value::Int(1)}, {"a", Value::Int(2)}}),
                        Value::Struct({{"a", Value::Int(2)}})));
}

TEST(MockReplay, MatchesByValueAnswersInTurnAndSaysWhatDidNotMatch) {
  std::vector<std::string> log;
  TReplayer r(Rules(R"(calls:
  - method: add
    params: [2, {"b": [1.5, true]}]
    result: 5
  - method: add
    params: [2, 2]
    answers: [{result: 4}, {fault: {code: 9, string: "no more"}}]
  - method: add
    params: [2, 2]
    result: 44
  - method: any
    result: [{"dateTime.iso8601": "20261216T10:00:00"}, {"base64": "aGk="}, null]
)"),
              false, [&](const std::string& line) { log.push_back(line); });
  const std::vector<Value> two_two{Value::Int(2), Value::Int(2)};
  EXPECT_EQ(Result(r.Answer(Call("add", {Value::Int(2), Json(R"({"b": [1.5, true]})")}))), "5");
  // The sequence, then the next rule of the same call, whose one answer repeats.
  EXPECT_EQ(Result(r.Answer(Call("add", two_two))), "4");
  EXPECT_EQ(Result(r.Answer(Call("add", two_two))), R"({"faultCode":9,"faultString":"no more"})");
  EXPECT_EQ(Result(r.Answer(Call("add", two_two))), "44");
  EXPECT_EQ(Result(r.Answer(Call("add", two_two))), "44");
  EXPECT_EQ(Result(r.Answer(Call("any", {Value::String("whatever")}))),
            R"([{"dateTime.iso8601":"20261216T10:00:00"},{"base64":"aGk="},null])");

  EXPECT_EQ(Result(r.Answer(Call("add", {Value::Int(3)}))),
            R"({"faultCode":-32601,"faultString":"no recording of add matches these params )"
            R"x((serve --loose answers any call of a recorded method)"})x");
  EXPECT_EQ(Result(r.Answer(Call("sub"))),
            R"({"faultCode":-32601,"faultString":"method not recorded: sub"})");
  EXPECT_EQ(Result(r.Answer("<methodCall><oops")).substr(0, 40),
            R"({"faultCode":-32700,"faultString":"parse)");
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0], "no recording matches add [3]");
  EXPECT_EQ(log[1], "no recording matches sub [] (method not recorded)");

  // Loose: a call of a recorded method with other params gets that method's answers.
  TReplayer loose(Rules("calls:\n  - {method: add, params: [1, 1], result: 2}\n"), true);
  EXPECT_EQ(Result(loose.Answer(Call("add", {Value::Int(8)}))), "2");
  EXPECT_EQ(Result(loose.Answer(Call("sub"))),
            R"({"faultCode":-32601,"faultString":"method not recorded: sub"})");
}

TEST(MockReplay, MulticallAndTheSystemMethodsComeFromTheRecordings) {
  TReplayer r(Rules(R"(calls:
  - {method: add, params: [1, 2], result: 3}
  - {method: add, params: [1.5, 2.5], result: 4.0}
  - {method: add, params: [1, 2], result: 3}
  - {method: fail, fault: {code: 4, string: no}}
)"),
              false);
  const Value mc = Json(R"([{"methodName": "add", "params": [1, 2]},
      {"methodName": "fail", "params": []}, {"methodName": "nope", "params": []},
      {"methodName": "system.multicall", "params": [[]]}, 5])");
  EXPECT_EQ(Result(r.Answer(Call("system.multicall", {mc}))),
            R"([[3],{"faultCode":4,"faultString":"no"},)"
            R"({"faultCode":-32601,"faultString":"method not recorded: nope"},)"
            R"({"faultCode":-32602,"faultString":"system.multicall cannot be called inside"},)"
            R"({"faultCode":-32602,"faultString":"a call is a struct of methodName and params"}])");
  EXPECT_EQ(Result(r.Answer(Call("system.listMethods"))),
            R"(["add","fail","system.listMethods","system.methodHelp",)"
            R"("system.methodSignature","system.multicall"])");
  EXPECT_EQ(Result(r.Answer(Call("system.methodSignature", {Value::String("add")}))),
            R"([["int","int","int"],["double","double","double"]])");
  // Only faults were recorded: nothing says what it returns.
  EXPECT_EQ(Result(r.Answer(Call("system.methodSignature", {Value::String("fail")}))), "\"undef\"");
  EXPECT_EQ(Result(r.Answer(Call("system.methodHelp", {Value::String("add")}))),
            R"("Recorded in rules.yaml (line 2, 3, 4): 3 calls, answered with 3 results )"
            R"(written by hand.")");
  EXPECT_EQ(Result(r.Answer(Call("system.methodHelp", {Value::String("x")}))),
            R"({"faultCode":-32601,"faultString":"method not recorded: x"})");
}

TEST(MockReplay, MisbehavioursAddUpFromTheFileToTheAnswer) {
  TReplayer r(Rules(R"(misbehave: {delay: 100, status: 500}
calls:
  - method: a
    misbehave: {delay: 200, html: true}
    answers:
      - {result: 1, misbehave: {delay: 300}}
      - {result: 2}
  - {method: b, result: 3}
)"),
              false);
  const TMisbehaviour first = r.Answer(Call("a")).misbehave;
  EXPECT_EQ(first.delay, std::chrono::milliseconds(300));
  EXPECT_EQ(first.status, 500);
  EXPECT_EQ(first.html, true);
  EXPECT_EQ(r.Answer(Call("a")).misbehave.delay, std::chrono::milliseconds(200));
  const TMisbehaviour b = r.Answer(Call("b")).misbehave;
  EXPECT_EQ(b.delay, std::chrono::milliseconds(100));
  EXPECT_FALSE(b.html);

  // What the server sends for each.
  TServed served;
  served.body = xmlrpc::WriteResponse({Value::String("hello")});
  served.misbehave.size = 5000000;
  demo::TReply big = MakeReply(served);
  EXPECT_EQ(big.body->Length(), 5000000u);
  EXPECT_NO_THROW(xmlrpc::ReadMessage(demo::ReadAll(*big.body)));
  served.misbehave = {};
  served.misbehave.invalid_xml = true;
  EXPECT_THROW(xmlrpc::ReadMessage(demo::ReadAll(*MakeReply(served).body)), xmlrpc::ReadError);
  served.misbehave = {};
  served.misbehave.html = true;
  served.misbehave.status = 502;
  demo::TReply page = MakeReply(served);
  EXPECT_EQ(page.status, 502);
  EXPECT_EQ(page.content_type, "text/html; charset=utf-8");
  EXPECT_THAT(demo::ReadAll(*page.body), HasSubstr("<title>502 Bad Gateway</title>"));
}

TEST(MockRecordings, WrittenCallsReadBackAndNeverEscapeTheFolder) {
  TempDir dir;
  const std::string folder = (dir / "rec").string();
  const std::string reply = xmlrpc::WriteResponse({Value::Int(3)});
  {
    TRecordingWriter w(folder);
    EXPECT_EQ(w.Add(Call("demo.add", {Value::Int(1), Value::Int(2)}), reply),
              "calls/0001-demo.add.call.xml");
    // A method name cannot lead the file out of calls/.
    EXPECT_EQ(w.Add(Call("../../etc/x y\"\t"), reply, 500, "text/plain"),
              "calls/0002-etcxy.call.xml");
  }
  struct stat info {};
  ASSERT_EQ(::stat((dir / "rec/calls/0001-demo.add.reply.xml").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // A folder recorded into again goes on numbering, and its calls keep their order.
  TRecordingWriter(folder).Add(Call("demo.add", {Value::Int(5)}), reply);
  const TRecordings r = LoadRecordings(folder);
  ASSERT_EQ(r.rules.size(), 3u);
  EXPECT_EQ(r.rules[1].method, "../../etc/x y\"\t");
  EXPECT_EQ(r.rules[1].answers[0].status, 500);
  EXPECT_EQ(r.rules[1].answers[0].content_type, "text/plain");
  EXPECT_EQ(r.rules[2].request_file, "calls/0003-demo.add.call.xml");
  EXPECT_EQ(r.rules[0].answers[0].reply_text, reply);
  TReplayer replay(r, false);
  EXPECT_EQ(Result(replay.Answer(Call("demo.add", {Value::Int(1), Value::Int(2)}))), "3");

  // An index whose calls list is not last cannot be added to.
  WriteFile(dir / "rec" / kIndexName, ReadFile(dir / "rec" / kIndexName) + "misbehave: {}\n");
  EXPECT_THROW(TRecordingWriter{folder}, ERecordingsError);
  EXPECT_THROW(LoadRecordings((dir / "nothing").string()), ERecordingsError);
}

TEST(MockReplay, MulticallIsBoundedInCallsAndInTheSizeOfItsReply) {
  TReplayer r(Rules("calls:\n  - {method: one, result: 1}\n  - {method: big, result: \"" +
                    std::string(64 * 1024, 'x') + "\"}\n"),
              false);
  const auto multicall = [&](const std::string& method, std::size_t calls) {
    std::vector<Value> list(calls, Value::Struct({{"methodName", Value::String(method)},
                                                  {"params", Value::Array({})}}));
    return r.Answer(Call("system.multicall", {Value::Array(std::move(list))}));
  };
  const std::string all = Result(multicall("one", kMaxMulticallCalls));
  EXPECT_EQ(std::count(all.begin(), all.end(), '1'), static_cast<long>(kMaxMulticallCalls));
  EXPECT_EQ(Result(multicall("one", kMaxMulticallCalls + 1)),
            R"({"faultCode":-32602,"faultString":"system.multicall takes at most 1000 calls; )"
            R"(this one has 1001"})");
  // 300 calls of a 64 KiB reply: more than 16 MiB.
  EXPECT_EQ(Result(multicall("big", 300)),
            R"({"faultCode":-32603,"faultString":"the reply of this system.multicall would be )"
            R"(larger than 16777216 bytes; ask for fewer calls at a time"})");
  EXPECT_LT(multicall("big", 200).body.size(), kMaxMulticallReplyBytes);
}

TEST(MockRecordings, WhatTheWriterKeepsTheReaderReads) {
  TempDir dir;
  const std::string folder = (dir / "rec").string();
  const std::string reply = xmlrpc::WriteResponse({Value::Int(1)});
  TRecordingWriter w(folder);
  // A call without a method name: the folder could not be read again.
  try {
    w.Add(Call(""), reply);
    ADD_FAILURE() << "recorded";
  } catch (const ERecordingsError& e) {
    EXPECT_THAT(e.what(), HasSubstr("a call without a method name is not recorded"));
  }
  // Names YAML might take for something else, each read back as it was.
  const std::vector<std::string> methods = {" lead and trail ",
                                            "a#b",
                                            "- x: y",
                                            "\"quoted\\\\",
                                            "tab\there",
                                            "nel\xc2\x85here",
                                            "csi\xc2\x9bhere",
                                            "ls\xe2\x80\xa8ps\xe2\x80\xa9",
                                            "\xef\xbb\xbf"
                                            "bom",
                                            "&*!|>%@`",
                                            "Gr\xc3\xbc\xc3\x9f"
                                            "e \xf0\x9f\x98\x80",
                                            std::string(5000, 'm')};
  for (const std::string& m : methods) {
    SCOPED_TRACE(m.substr(0, 40));
    EXPECT_NO_THROW(w.Add(Call(m), reply));
  }
  // A content type that is not UTF-8 is kept as UTF-8.
  EXPECT_NO_THROW(w.Add(Call("typed"), reply, 200, "text/html; charset=\xff\x9b"));
  const TRecordings r = LoadRecordings(folder);
  ASSERT_EQ(r.rules.size(), methods.size() + 1);
  for (std::size_t i = 0; i < methods.size(); ++i) EXPECT_EQ(r.rules[i].method, methods[i]);
  EXPECT_EQ(r.rules.back().answers[0].content_type, "text/html; charset=??");

  // A folder that holds such a call (written by hand, or by an older version) names it.
  WriteFile(dir / "rec" / "calls" / "9999-call.call.xml", Call(""));
  WriteFile(dir / "rec" / "calls" / "9999-call.reply.xml", reply);
  WriteFile(dir / "rec" / kIndexName,
            ReadFile(dir / "rec" / kIndexName) +
                "  - method: \"\"\n    request: calls/9999-call.call.xml\n"
                "    reply: calls/9999-call.reply.xml\n");
  try {
    LoadRecordings(folder);
    ADD_FAILURE() << "loaded";
  } catch (const ERecordingsError& e) {
    EXPECT_THAT(e.what(), HasSubstr("calls/9999-call.call.xml holds a call without a method name"));
  }
}

TEST(MockRecordings, WrittenFilesAndFoldersAreTheOwnersWhateverTheUmask) {
  for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{0277}}) {
    SCOPED_TRACE(mask);
    TempDir dir;
    const mode_t saved = ::umask(mask);
    std::string request_file;
    try {
      TRecordingWriter w((dir / "made" / "rec").string());
      request_file = w.Add(Call("demo.add"), xmlrpc::WriteResponse({Value::Int(1)}));
    } catch (...) {
      ::umask(saved);
      throw;
    }
    ::umask(saved);
    const auto mode = [&](const std::filesystem::path& p) {
      struct stat info {};
      EXPECT_EQ(::stat(p.c_str(), &info), 0) << p;
      return info.st_mode & 07777;
    };
    EXPECT_EQ(mode(dir / "made"), 0700u);
    EXPECT_EQ(mode(dir / "made" / "rec"), 0700u);
    EXPECT_EQ(mode(dir / "made" / "rec" / "calls"), 0700u);
    EXPECT_EQ(mode(dir / "made" / "rec" / kIndexName), 0600u);
    EXPECT_EQ(mode(dir / "made" / "rec" / request_file), 0600u);
  }
}

TEST(MockRecordings, TheWriterRefusesALinkLeadingOut) {
  TempDir dir;
  std::filesystem::create_directories(dir / "outside");
  std::filesystem::create_directories(dir / "calls-out");
  std::filesystem::create_directory_symlink(dir / "outside", dir / "calls-out" / "calls");
  std::filesystem::create_directories(dir / "index-out" / "calls");
  WriteFile(dir / "outside" / "index.yaml", "calls:\n");
  std::filesystem::create_symlink(dir / "outside" / "index.yaml", dir / "index-out" / kIndexName);
  // A link that stays inside is the folder's own business.
  std::filesystem::create_directories(dir / "inside" / "store");
  std::filesystem::create_directory_symlink("store", dir / "inside" / "calls");
  for (const std::string which : {"calls-out/calls", "index-out/recordings.yaml"}) {
    SCOPED_TRACE(which);
    const std::filesystem::path folder = (dir / which).parent_path();
    try {
      TRecordingWriter w(folder.string());
      w.Add(Call("demo.add"), xmlrpc::WriteResponse({Value::Int(1)}));
      ADD_FAILURE() << "written";
    } catch (const ERecordingsError& e) {
      EXPECT_THAT(e.what(), HasSubstr((dir / which).string() + " leads out of " + folder.string()));
    }
  }
  EXPECT_EQ(ReadFile(dir / "outside" / "index.yaml"), "calls:\n");
  // Nothing was written outside.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "outside"),
                          std::filesystem::directory_iterator()),
            1);
  TRecordingWriter inside((dir / "inside").string());
  EXPECT_EQ(inside.Add(Call("demo.add"), xmlrpc::WriteResponse({Value::Int(1)})),
            "calls/0001-demo.add.call.xml");
  EXPECT_TRUE(std::filesystem::exists(dir / "inside" / "store" / "0001-demo.add.call.xml"));
  EXPECT_EQ(LoadRecordings((dir / "inside").string()).rules.size(), 1u);
}

TEST(MockAccess, TheHostMustBeTheLoopbackAndTheTokenLeadThePath) {
  const struct {
    std::string host;
    bool loopback;
  } hosts[] = {
      {"127.0.0.1:8766", true},
      {"localhost:8766", true},
      {"LOCALHOST", true},
      {"[::1]:8766", true},
      {"[::1]", true},
      {" 127.0.0.1 ", true},
      {"127.0.0.1:8767", false},
      {"127.0.0.1:08766", false},
      {"127.0.0.1:", false},
      {"localhost.", false},
      {"evil.example", false},
      {"127.0.0.1.evil.example", false},
      {"[::1]x", false},
      {"[::1", false},
      {"", false},
      {"localhost:8766:1", false},
  };
  for (const auto& h : hosts) {
    SCOPED_TRACE(h.host);
    EXPECT_EQ(LoopbackHost(h.host, 8766), h.loopback);
  }
  const std::string token = NewAccessToken();
  EXPECT_THAT(token, ::testing::MatchesRegex("[0-9a-f]{32}"));
  EXPECT_NE(token, NewAccessToken());
  TAccessRules rules;
  rules.check_host = true;
  rules.port = 8766;
  rules.token = token;
  const struct {
    std::string path;
    std::vector<std::string> hosts;
    int status;  // 0: let through
  } requests[] = {
      {"/" + token + "/RPC2", {"127.0.0.1:8766"}, 0},
      {"/" + token, {}, 0},
      {"/" + token + "/", {"localhost"}, 0},
      {"/RPC2", {"127.0.0.1:8766"}, 403},
      {"/", {}, 403},
      {"/" + token + "x/RPC2", {}, 403},
      {"/x" + token + "/RPC2", {}, 403},
      {"//" + token + "/RPC2", {}, 403},
      {"/" + token + "/RPC2", {"evil.example:8766"}, 403},
      {"/" + token + "/RPC2", {"127.0.0.1:8766", "evil.example"}, 400},
  };
  for (const auto& r : requests) {
    SCOPED_TRACE(r.path);
    demo::THttpRequest request;
    request.method = "POST";
    request.path = r.path;
    for (const std::string& h : r.hosts) request.headers.emplace_back("Host", h);
    const auto refusal = Refusal(request, rules);
    EXPECT_EQ(refusal ? refusal->status : 0, r.status);
  }
  // Without a token, and on a unix socket or SCGI (no Host check), anything goes.
  demo::THttpRequest any;
  any.path = "/RPC2";
  any.headers.emplace_back("Host", "evil.example");
  EXPECT_FALSE(Refusal(any, TAccessRules{}));
}

TEST(MockSecrets, AUrlsPasswordIsShownAsStarsAndHiddenFromTheArguments) {
  const struct {
    std::string url, shown;
  } cases[] = {
      {"http://ann:pw@127.0.0.1:8765/RPC2", "http://ann:***@127.0.0.1:8765/RPC2"},
      {"https://ann:a:b@c@host/", "https://ann:***@host/"},
      {"http://ann:pass/word@host/RPC2", "http://ann:***@host/RPC2"},
      {"http://ann@host/", "http://ann@host/"},
      {"http://ann:@host/", "http://ann:@host/"},
      {"http://host:8080/RPC2", "http://host:8080/RPC2"},
      {"http://host/RPC2?mail=a:b@c", "http://host/RPC2?mail=a:b@c"},
      {"scgi://u:secret@localhost/", "scgi://u:***@localhost/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(RedactedUrl(c.url), c.shown);
  }
  std::string arguments[] = {
      "mock",       "record",         "--upstream", "http://ann:long-secret@h/RPC2",
      "--upstream", "http://b:pw@h/", "--upstream", "http://h/",
      "DIR"};
  std::vector<char*> argv;
  for (std::string& a : arguments) argv.push_back(a.data());
  EXPECT_TRUE(HideUrlPasswordsInArguments(static_cast<int>(argv.size()), argv.data()));
  EXPECT_STREQ(argv[3], "http://ann:***@h/RPC2");
  EXPECT_STREQ(argv[5], "http://b:@h/");  // "***" is longer than the password
  EXPECT_STREQ(argv[7], "http://h/");
  EXPECT_EQ(arguments[3].find("secret"), std::string::npos);
  EXPECT_FALSE(HideUrlPasswordsInArguments(3, argv.data()));
}

}  // namespace
}  // namespace brevandt::mock

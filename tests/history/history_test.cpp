// The history store: what it keeps, how it finds and forgets, its limits, and that nothing
// is lost with two writers at once, a writer killed in the middle, or a store that cannot
// be written.
#include "history/history.h"

#include "history/history_keeper.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <random>
#include <thread>

#include "support/fixtures.h"
#include "support/process.h"
#include "util/inifile.h"

extern char** environ;

namespace brevandt {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

THistoryEntry Entry(const std::string& method, const std::string& request = "req",
                    const std::string& reply = "rep") {
  THistoryEntry e;
  e.when = std::chrono::system_clock::time_point(1'765'000'000'123ms);
  e.duration = 42ms;
  e.host = "127.0.0.1";
  e.port = 8765;
  e.uri = "/RPC2";
  e.method = method;
  e.command = "Execute";
  e.request = request;
  e.reply = reply;
  return e;
}

std::vector<std::int64_t> Ids(const std::vector<THistorySummary>& list) {
  std::vector<std::int64_t> ids;
  for (const auto& s : list) ids.push_back(s.id);
  return ids;
}

// PRAGMA integrity_check, straight through SQLite.
std::string IntegrityCheck(const fs::path& path) {
  sqlite3* db = nullptr;
  std::string result = "cannot open";
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr) == SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW) {
      result = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    }
    sqlite3_finalize(s);
  }
  sqlite3_close(db);
  return result;
}

class History : public ::testing::Test {
 protected:
  test::TempDir dir_;
  fs::path path_ = dir_ / "history.sqlite";
};

TEST_F(History, KeepsEachEntryWholeAndListsNewestFirst) {
  THistoryStore store(path_.string());
  THistoryEntry fault = Entry("demo.fault", "<methodCall/>", "<fault/>");
  fault.outcome = THistoryOutcome::Fault;
  fault.fault_code = -32601;
  fault.message = "no such method";
  fault.command = "cli call";
  // Bytes as they came: not UTF-8, a NUL inside.
  fault.reply = std::string("caf\xE9\0end", 8);
  // Credentials never reach the store.
  fault.uri = "http://alice:s3cret@example.org:8080/RPC2?x=1";
  fault.host = "bob:pw@example.org";
  THistoryEntry failure = Entry("demo.sleep", "<sleep/>", "");
  failure.outcome = THistoryOutcome::Failure;
  failure.message = "Read timed out";

  const std::int64_t a = store.Record(Entry("demo.add"));
  const std::int64_t b = store.Record(fault);
  const std::int64_t c = store.Record(failure);
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);

  std::vector<THistorySummary> list = store.List();
  ASSERT_EQ(Ids(list), (std::vector<std::int64_t>{c, b, a}));
  EXPECT_EQ(list[1].method, "demo.fault");
  EXPECT_EQ(list[1].outcome, THistoryOutcome::Fault);
  EXPECT_EQ(list[1].fault_code, -32601);
  EXPECT_EQ(list[1].message, "no such method");
  EXPECT_EQ(list[1].command, "cli call");
  EXPECT_EQ(list[1].uri, "http://example.org:8080/RPC2?x=1");
  EXPECT_EQ(list[1].host, "example.org");
  EXPECT_EQ(list[1].when, fault.when);
  EXPECT_EQ(list[1].duration, 42ms);
  EXPECT_EQ(list[0].message, "Read timed out");
  EXPECT_EQ(store.Count(), 3);

  std::optional<THistoryEntry> got = store.Get(b);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->request, "<methodCall/>");
  EXPECT_EQ(got->reply, fault.reply);
  EXPECT_TRUE(got->request_kept);
  EXPECT_TRUE(got->reply_kept);
  EXPECT_EQ(got->port, 8765);
  EXPECT_FALSE(store.Get(999));

  // Another object on the same file sees the same entries.
  THistoryStore again(path_.string());
  EXPECT_EQ(again.Count(), 3);

  EXPECT_TRUE(store.Delete(c));
  EXPECT_FALSE(store.Delete(c));
  EXPECT_FALSE(store.Get(c));
  // An id is never given again, even that of the newest entry once deleted.
  EXPECT_GT(store.Record(Entry("demo.echo")), c);
  EXPECT_EQ(store.Count(), 3);
}

TEST_F(History, FilterFindsTextInMethodHostAndTexts) {
  THistoryStore store(path_.string());
  THistoryEntry other_host = Entry("demo.echo");
  other_host.host = "rpc.example.org";
  const std::int64_t add = store.Record(Entry("demo.add", "<i4>17</i4>", "<int>25</int>"));
  const std::int64_t echo = store.Record(other_host);
  const std::int64_t pct = store.Record(Entry("x.y", "100% sure_thing", "Gr\xC3\xBC\xC3\x9F"));
  struct Case {
    std::string filter;
    std::vector<std::int64_t> ids;
  } cases[] = {
      {"DEMO.", {echo, add}},       // method, without regard to case
      {"Example.ORG", {echo}},      // host
      {"<i4>17", {add}},            // request text
      {"25</INT>", {add}},          // reply text
      {"%", {pct}},                 // no wildcards
      {"o_a", {}},                  // "_" is a character like any other
      {"0% s", {pct}},              //
      {"\xC3\xBC\xC3\x9F", {pct}},  // UTF-8 bytes
      {"nothing like it", {}},      //
      {"", {pct, echo, add}},       // everything
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Ids(store.List({c.filter})), c.ids) << c.filter;
    EXPECT_EQ(store.Count(c.filter), static_cast<std::int64_t>(c.ids.size())) << c.filter;
  }
  EXPECT_EQ(Ids(store.List({"", 2, 0})), (std::vector<std::int64_t>{pct, echo}));
  EXPECT_EQ(Ids(store.List({"", 2, 2})), (std::vector<std::int64_t>{add}));
  EXPECT_EQ(Ids(store.List({"demo", 1, 1})), (std::vector<std::int64_t>{add}));
}

TEST_F(History, LimitsRemoveTheOldestFirst) {
  THistoryStore store(path_.string(), {3, 0, true});
  std::vector<std::int64_t> ids;
  for (int i = 0; i < 5; ++i) ids.push_back(store.Record(Entry("m" + std::to_string(i))));
  EXPECT_EQ(Ids(store.List()), (std::vector<std::int64_t>{ids[4], ids[3], ids[2]}));

  // Text: 1000 bytes in all; each entry holds 400.
  store.SetLimits({0, 1000, true});
  const std::string half(200, 'x');
  std::int64_t t1 = store.Record(Entry("t1", half, half));
  std::int64_t t2 = store.Record(Entry("t2", half, half));
  EXPECT_EQ(Ids(store.List()), (std::vector<std::int64_t>{t2, t1, ids[4], ids[3], ids[2]}));
  std::int64_t t3 = store.Record(Entry("t3", half, half));
  // t1 goes, and with it the small entries older than it.
  EXPECT_EQ(Ids(store.List()), (std::vector<std::int64_t>{t3, t2}));

  // A reply that alone is beyond the limit is left out, and so is a request; the entry stays.
  std::int64_t big = store.Record(Entry("big", "small request", std::string(1200, 'r')));
  std::optional<THistoryEntry> e = store.Get(big);
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->request_kept);
  EXPECT_EQ(e->request, "small request");
  EXPECT_FALSE(e->reply_kept);
  EXPECT_EQ(e->reply, "");
  std::int64_t huge = store.Record(Entry("huge", std::string(1200, 'q'), "r"));
  e = store.Get(huge);
  EXPECT_FALSE(e->request_kept);
  EXPECT_TRUE(e->reply_kept);
  EXPECT_EQ(e->reply, "r");

  // Replies not kept at all.
  store.SetLimits({0, 0, false});
  e = store.Get(store.Record(Entry("no reply", "request", "reply")));
  EXPECT_EQ(e->request, "request");
  EXPECT_FALSE(e->reply_kept);

  // Lowered limits apply at once through Trim.
  store.SetLimits({1, 0, true});
  store.Trim();
  EXPECT_EQ(store.Count(), 1);
}

TEST_F(History, ClearRemovesTheTextsFromTheDisk) {
  ::umask(0);  // the store's own permissions must not depend on the umask
  THistoryStore store(path_.string());
  const std::string secret = "password-4711-" + std::string(1000000, 's');
  store.Record(Entry("login", "<string>" + secret + "</string>", "ok"));
  ::umask(022);
  for (const char* suffix : {"", "-wal", "-shm"}) {
    struct stat st {};
    ASSERT_EQ(::stat((path_.string() + suffix).c_str(), &st), 0) << suffix;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << suffix;
  }
  const auto size_before = fs::file_size(path_) + fs::file_size(path_.string() + "-wal");

  store.Clear();
  EXPECT_EQ(store.Count(), 0);
  auto on_disk = [&] {
    std::string all;
    for (const char* suffix : {"", "-wal"}) {
      if (fs::exists(path_.string() + suffix)) all += test::ReadFile(path_.string() + suffix);
    }
    return all;
  };
  EXPECT_EQ(on_disk().find("password-4711"), std::string::npos);
  EXPECT_LT(fs::file_size(path_) + fs::file_size(path_.string() + "-wal"), size_before / 4);
  // Deleting one entry overwrites its text too.
  const std::int64_t id = store.Record(Entry("login", "<string>" + secret + "</string>", "ok"));
  store.Record(Entry("other"));
  store.Delete(id);
  EXPECT_EQ(on_disk().find("password-4711"), std::string::npos);
}

TEST_F(History, SettingsReadAndWritten) {
  test::TempDir dir;
  TIniFile empty((dir / "a.ini").string());
  THistorySettings d = ReadHistorySettings(empty);
  EXPECT_TRUE(d.keep);
  EXPECT_EQ(d.limits.max_entries, 1000);
  EXPECT_EQ(d.limits.max_text_bytes, 100'000'000);
  EXPECT_TRUE(d.limits.keep_replies);
  EXPECT_FALSE(fs::exists(dir / "a.ini"));  // reading writes nothing

  test::WriteFile(dir / "b.ini", "[History]\nKeep=0\nMaxEntries=50\nMaxTextMB=2\nKeepReplies=0\n");
  TIniFile set((dir / "b.ini").string());
  THistorySettings s = ReadHistorySettings(set);
  EXPECT_FALSE(s.keep);
  EXPECT_EQ(s.limits.max_entries, 50);
  EXPECT_EQ(s.limits.max_text_bytes, 2'000'000);
  EXPECT_FALSE(s.limits.keep_replies);

  s.limits.max_entries = 7;
  WriteHistorySettings(empty, s);
  empty.UpdateFile();
  TIniFile reread((dir / "a.ini").string());
  EXPECT_EQ(ReadHistorySettings(reread).limits.max_entries, 7);
  EXPECT_FALSE(ReadHistorySettings(reread).keep);
}

// A store left by the previous version (no unix_socket column) is brought up to date in
// place: its entries stay, and new ones keep the socket they went through.
TEST_F(History, AStoreOfThePreviousVersionIsMigrated) {
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    const char* v1 =
        "CREATE TABLE entry(id INTEGER PRIMARY KEY AUTOINCREMENT, at_ms INTEGER NOT NULL,"
        " duration_ms INTEGER NOT NULL, host TEXT NOT NULL, port INTEGER NOT NULL,"
        " uri TEXT NOT NULL, method TEXT NOT NULL, command TEXT NOT NULL,"
        " outcome INTEGER NOT NULL, fault_code INTEGER NOT NULL, message TEXT NOT NULL,"
        " text_bytes INTEGER NOT NULL);"
        "CREATE TABLE entry_request(id INTEGER PRIMARY KEY, text BLOB NOT NULL);"
        "CREATE TABLE entry_reply(id INTEGER PRIMARY KEY, text BLOB NOT NULL);"
        "INSERT INTO entry VALUES(7, 0, 5, 'old.example', 80, '/RPC2', 'm', 'Execute', 0, 0,"
        " '', 3);"
        "INSERT INTO entry_request VALUES(7, 'req');"
        "PRAGMA user_version = 1;";
    ASSERT_EQ(sqlite3_exec(db, v1, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  THistoryStore store(path_.string());
  std::optional<THistoryEntry> old = store.Get(7);
  ASSERT_TRUE(old);
  EXPECT_EQ(old->host, "old.example");
  EXPECT_EQ(old->request, "req");
  EXPECT_EQ(old->unix_socket, "");
  THistoryEntry e = Entry("supervisor.getState", "<methodCall/>", "<methodResponse/>");
  e.unix_socket = "/run/supervisor.sock";
  const std::int64_t id = store.Record(e);
  EXPECT_EQ(store.Get(id)->unix_socket, "/run/supervisor.sock");
  EXPECT_EQ(store.List({}).front().unix_socket, "/run/supervisor.sock");
  store.Close();
  EXPECT_EQ(IntegrityCheck(path_), "ok");
}

TEST(HistoryUri, CredentialsAreStripped) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"/RPC2", "/RPC2"},
      {"http://host/RPC2", "http://host/RPC2"},
      {"http://user@host/RPC2", "http://host/RPC2"},
      {"https://user:p@ss@host:8443/x?y=z", "https://host:8443/x?y=z"},
      {"http://user:pw@host", "http://host"},
      {"http://host/path@not-a-user", "http://host/path@not-a-user"},
      {"/RPC2?next=http://u:p@h/", "/RPC2?next=http://u:p@h/"},
      // A password holding "/" cuts the authority short; the URL does not parse, and all
      // before its last "@" goes.
      {"http://alice:top/secret@host/", "http://host/"},
      {"http://alice:top/se@cret@host:81/RPC2", "http://host:81/RPC2"},
      {"http://[::1]:8080/a@b", "http://[::1]:8080/a@b"},
  };
  for (const Case& c : cases) EXPECT_EQ(UriWithoutCredentials(c.in), c.out) << c.in;
}

// A process of its own that records into the store (tests/tools/history_writer.cpp).
pid_t StartWriter(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {test::BinPath("history_writer")};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> raw;
  for (auto& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, raw[0], &actions, nullptr, raw.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

int Wait(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

TEST_F(History, TwoWritersAtOnceBothKeepEveryEntry) {
  // Both start on a store that does not exist yet.
  pid_t a = StartWriter({path_.string(), "alpha", "150", "2000", "0"});
  pid_t b = StartWriter({path_.string(), "beta", "150", "2000", "0"});
  EXPECT_EQ(Wait(a), 0);
  EXPECT_EQ(Wait(b), 0);
  THistoryStore store(path_.string(), {0, 0, true});
  std::map<std::string, int> per_tag;
  for (const auto& s : store.List()) ++per_tag[s.method];
  EXPECT_EQ(per_tag["alpha"], 150);
  EXPECT_EQ(per_tag["beta"], 150);
  EXPECT_EQ(IntegrityCheck(path_), "ok");
}

// A second store object of the same file in one process (opened and closed while the first
// is open) leaves the first one's hold on the store alone: another program closing the store
// afterwards does not take the log away under it.
TEST_F(History, ASecondStoreObjectInOneProcessLeavesTheFirstAlone) {
  THistoryStore kept(path_.string(), {0, 0, true});
  THistoryEntry e;
  e.method = "kept";
  e.request = std::string(5000, 'k');
  kept.Record(e);
  for (int round = 0; round < 3; ++round) {
    THistoryStore(path_.string()).List();
    EXPECT_EQ(Wait(StartWriter({path_.string(), "other", "2", "2000", "0"})), 0);
    kept.Record(e);
    EXPECT_EQ(THistoryStore(path_.string()).Count(), 4 + 3 * round);
  }
  EXPECT_EQ(kept.Count(), 10);
  EXPECT_EQ(IntegrityCheck(path_), "ok");
}

TEST_F(History, AWriterKilledInTheMiddleLosesAtMostThatEntry) {
  std::mt19937 random(4711);
  std::uniform_int_distribution<int> delay_us(0, 20000);
  for (int round = 0; round < 25; ++round) {
    std::string tag = "w";
    tag += std::to_string(round);  // (not "w" + ...: a false alarm of g++ 12)
    test::ChildProcess writer(
        {test::BinPath("history_writer"), path_.string(), tag, "0", "65536", "40"});
    // Once it has recorded its first entry, it is killed at some moment of the next ones.
    ASSERT_EQ(writer.ReadLine(), "1");
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    ::kill(writer.pid(), SIGKILL);
  }
  EXPECT_EQ(IntegrityCheck(path_), "ok");
  THistoryStore store(path_.string(), {0, 0, true});
  std::vector<THistorySummary> list = store.List();
  ASSERT_FALSE(list.empty());
  EXPECT_LE(list.size(), 40u);
  // Every entry that is there is whole.
  for (const auto& s : list) {
    std::optional<THistoryEntry> e = store.Get(s.id);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->request.size(), 65536u);
    EXPECT_EQ(e->reply, e->request);
    EXPECT_EQ(e->request.rfind(s.method + "#", 0), 0u);
  }
  // And the store takes new entries.
  store.Record(Entry("after"));
  EXPECT_EQ(store.List({"", 1})[0].method, "after");
}

TEST_F(History, AStoreThatCannotBeWrittenIsReportedOnce) {
  // A folder that cannot exist: its parent is a file.
  test::WriteFile(dir_ / "file", "x");
  THistoryStore nowhere((dir_ / "file" / "history.sqlite").string());
  try {
    nowhere.Record(Entry("demo.add"));
    FAIL() << "recorded into a store that cannot exist";
  } catch (const EHistoryUnavailable& e) {
    EXPECT_NE(std::string(e.what()).find("/file/history.sqlite\" cannot be used: "),
              std::string::npos)
        << e.what();
  }
  std::vector<std::string> reports;
  THistoryRecorder recorder(nowhere, [&](const std::string& m) { reports.push_back(m); });
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(recorder.Record(Entry("demo.add")));
  EXPECT_EQ(reports.size(), 1u);

  // A file that is not a store.
  test::WriteFile(path_, std::string(8192, 'j'));
  THistoryStore junk(path_.string());
  EXPECT_THROW(junk.List(), EHistoryUnavailable);
  EXPECT_EQ(test::ReadFile(path_), std::string(8192, 'j'));  // and it is left alone
}

// The keeper records on its own thread in the order it is given, with texts shared or left
// where they are; closing the store between recordings loses nothing, and a store that
// comes back after failing is used again.
TEST_F(History, TheKeeperRecordsInOrderAndSurvivesAStoreThatComesAndGoes) {
  THistoryStore store(path_.string());
  std::vector<std::string> reports;
  std::atomic<int> recorded{0};
  {
    THistoryKeeper keeper(
        store, [&](const std::string& m) { reports.push_back(m); }, [&] { ++recorded; });
    const std::string long_reply(3'000'000, 'r');
    for (int i = 0; i < 20; ++i)
      keeper.Record(Entry("m" + std::to_string(i)), std::make_shared<const std::string>("s"));
    keeper.CloseStore();
    THistorySummary viewed = Entry("viewed");
    keeper.Record(viewed, "request in place", long_reply);
    keeper.Flush();
    EXPECT_EQ(recorded.load(), 21);
    const auto list = store.List();
    ASSERT_EQ(list.size(), 21u);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(list[20 - i].method, "m" + std::to_string(i));
    const auto last = store.Get(list[0].id);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->request, "request in place");
    EXPECT_EQ(last->reply, long_reply);
    EXPECT_EQ(store.Get(list[1].id)->reply, "s");
    // Destroying the keeper records what still waits.
    keeper.Record(Entry("at the end"));
  }
  EXPECT_EQ(store.List().front().method, "at the end");
  EXPECT_TRUE(reports.empty());

  // A store whose folder cannot exist (its parent is a file), until the file makes way.
  const fs::path blocker = dir_ / "blocker";
  test::WriteFile(blocker, "x");
  THistoryStore gone((blocker / "h.sqlite").string());
  THistoryKeeper keeper(gone, [&](const std::string& m) { reports.push_back(m); });
  for (int i = 0; i < 3; ++i) keeper.Record(Entry("lost"));
  keeper.Flush();
  EXPECT_EQ(reports.size(), 1u);
  fs::remove(blocker);
  fs::create_directory(blocker);
  keeper.Record(Entry("kept"));
  keeper.Flush();
  EXPECT_EQ(gone.List().front().method, "kept");
}

TEST_F(History, AFullDiskLosesOnlyTheEntryThatDidNotFit) {
  test::ProcessResult r = test::RunProcess(
      {test::BinPath("history_writer"), path_.string(), "full", "2", "1000", "0", "full"});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_NE(r.err.find("history.sqlite\" cannot be used: "), std::string::npos) << r.err;
  EXPECT_EQ(IntegrityCheck(path_), "ok");
  THistoryStore store(path_.string());
  std::vector<THistorySummary> list = store.List();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(store.Get(list[0].id)->reply.size(), 1000u);
}

}  // namespace
}  // namespace brevandt

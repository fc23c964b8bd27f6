/*
 * Lists, shows, deletes, exports and clears kept exchanges for the command line, and records the
 * program's own exchanges while it runs. RunHistoryCommand opens the store and picks a branch by
 * the word after "history"; listing and showing build their output from the same summary helpers.
 * HistoryRecorder takes one exchange at a time: Begin starts an entry, Received stops its clock,
 * and a reply or a failure completes it, with pending_ letting one ending through. The finished
 * entry goes to the keeper, which reads the caller's texts through views, so Wait must return
 * before those texts change or go.
 */
#include "cli/history_commands.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>
#include <utility>

#include "cli/cli_common.h"
#include "cli/usage.h"
#include "mock/history_export.h"
#include "util/activitylog.h"
#include "util/apppaths.h"
#include "util/inifile.h"
#include "util/intconv.h"

namespace brevandt::cli {

namespace {

using Json = nlohmann::json;

// The window's program, whose settings hold the history's limits.
constexpr const char* kWindowProgram = "brevandt-xmlrpc";

// Zero, negative numbers and text that is no number end as usage errors here, before the store is
// asked for anything.
std::int64_t EntryId(const std::string& text) {
  auto id = TryStrToInt(text);
  if (!id || *id <= 0) throw UsageError("\"" + text + "\" is not a history entry number");
  return *id;
}

// "2026-12-15T08:40:05.123Z"
std::string UtcTimestamp(std::chrono::system_clock::time_point when) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch());
  const std::time_t t = static_cast<std::time_t>(ms.count() / 1000);
  std::tm tm{};
  // gmtime_r fills the local struct instead of the C library's shared one, so no other thread can
  // change it before it is printed.
  gmtime_r(&t, &tm);
  char buf[64];
  // tm_year counts from 1900 and tm_mon from 0, hence the additions. 1234 ms after the epoch
  // splits into 1 s and 234 ms and gives "1970-01-01T00:00:01.234Z".
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                static_cast<int>(((ms.count() % 1000) + 1000) % 1000));
  return buf;
}

// One line of a table: control characters become blanks; cut to `max` bytes.
std::string Cell(const std::string& text, std::size_t max = std::string::npos) {
  std::string s = text.substr(0, max);
  for (char& c : s) {
    // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed, pass as
    // below 0x20 and turn into blanks.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  // The dots come on top of `max`: 85 bytes cut to 80 give 83. With the default npos nothing is
  // cut and this test is false.
  if (text.size() > max) s += "...";
  return s;
}

// `max` limits the message alone, not the words and code before it. The table passes 80; Show
// leaves it out and gets the message whole.
std::string Outcome(const THistorySummary& s, std::size_t max = std::string::npos) {
  switch (s.outcome) {
    case THistoryOutcome::Fault:
      return "fault " + std::to_string(s.fault_code) + ": " + Cell(s.message, max);
    case THistoryOutcome::Failure:
      return "failure: " + Cell(s.message, max);
    default:
      return HistoryOutcomeName(s.outcome);
  }
}

std::string Duration(std::chrono::milliseconds d) {
  return std::to_string(d.count()) + " ms";
}

// "fault_code" is present for a fault alone and "message" for a fault or a failure, so a reader of
// the JSON must test for these keys. Show adds the texts to this same object.
Json SummaryJson(const THistorySummary& s) {
  Json j = {{"id", s.id},
            {"when", UtcTimestamp(s.when)},
            {"duration_ms", s.duration.count()},
            {"host", s.host},
            {"port", s.port},
            {"uri", s.uri},
            {"method", s.method},
            {"command", s.command},
            {"outcome", HistoryOutcomeName(s.outcome)}};
  if (s.outcome == THistoryOutcome::Fault) j["fault_code"] = s.fault_code;
  if (s.outcome == THistoryOutcome::Fault || s.outcome == THistoryOutcome::Failure)
    j["message"] = s.message;
  return j;
}

void PrintJson(const Json& j) {
  // Texts are bytes as the server sent them; what is not UTF-8 shows as U+FFFD.
  std::string text = j.dump(2, ' ', false, Json::error_handler_t::replace);
  text += '\n';
  WriteOut(text);
}

// One line for each entry under a heading, in columns.
void PrintTable(const std::vector<THistorySummary>& list) {
  // The rows are gathered before anything is printed, because a column's width is that of its
  // longest cell, the heading included.
  std::vector<std::vector<std::string>> rows;
  rows.push_back({"ID", "WHEN", "METHOD", "HOST", "DURATION", "OUTCOME"});
  for (const auto& s : list) {
    rows.push_back({std::to_string(s.id), LogTimestamp(s.when), Cell(s.method, 60),
                    Cell(s.host, 60) + ":" + std::to_string(s.port), Duration(s.duration),
                    Outcome(s, 80)});
  }
  std::vector<std::size_t> width(rows[0].size(), 0);
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) width[i] = std::max(width[i], row[i].size());
  }
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
      line += row[i];
      // Pads to the column's width plus two blanks: a cell of 3 bytes in a column of 5 gets 5 - 3
      // + 2 = 4. The last column gets none, so lines do not end in blanks.
      if (i + 1 < row.size()) line += std::string(width[i] - row[i].size() + 2, ' ');
    }
    line += '\n';
    WriteOut(line);
  }
}

// `store` is null for a history that was never made.
int List(THistoryStore* store, const HistoryOptions& o) {
  THistoryQuery q;
  q.filter = o.filter;
  // Without --limit the query keeps its own default. The number is checked before the store is
  // looked at, so a bad one fails even when there is no history.
  if (!o.limit.empty()) {
    auto n = TryStrToInt(o.limit);
    if (!n || *n < 0) throw UsageError("--limit takes a number of entries");
    q.limit = *n;
  }
  std::vector<THistorySummary> list = store ? store->List(q) : std::vector<THistorySummary>();
  if (o.json) {
    Json all = Json::array();
    for (const auto& s : list) all.push_back(SummaryJson(s));
    PrintJson(all);
    return 0;
  }
  PrintTable(list);
  return 0;
}

// The entry must exist: an unknown number raises an Exception, not a UsageError, so the message
// comes without the usage text.
int Show(THistoryStore& store, std::int64_t id, bool json) {
  std::optional<THistoryEntry> e = store.Get(id);
  if (!e) throw Exception("No history entry " + std::to_string(id));
  if (json) {
    Json j = SummaryJson(*e);
    // null says that the text was not kept, which an empty string could not be told from.
    j["request"] = e->request_kept ? Json(e->request) : Json(nullptr);
    j["reply"] = e->reply_kept ? Json(e->reply) : Json(nullptr);
    PrintJson(j);
    return 0;
  }
  std::string out;
  auto field = [&](const char* name, const std::string& value) {
    out += name;
    out += value;
    out += '\n';
  };
  field("Entry:     ", std::to_string(e->id));
  field("When:      ", LogTimestamp(e->when) + " (" + UtcTimestamp(e->when) + ")");
  field("Duration:  ", Duration(e->duration));
  field("Command:   ", Cell(e->command));
  field("Host:      ", Cell(e->host));
  field("Port:      ", std::to_string(e->port));
  field("URI:       ", Cell(e->uri));
  field("Method:    ", Cell(e->method));
  field("Outcome:   ", Outcome(*e));
  auto text = [&](const char* name, const std::string& value, bool kept) {
    out += '\n';
    out += name;
    if (!kept) {
      out += " (not kept)\n";
      return;
    }
    out += '\n';
    out += value;
    // A line break is added only to a text that lacks one at its end; an empty text gets none.
    if (!value.empty() && value.back() != '\n') out += '\n';
  };
  text("Request:", e->request, e->request_kept);
  text("Reply:", e->reply, e->reply_kept);
  WriteOut(out);
  return 0;
}

}  // namespace

// `value` is called just in the branches that need one, since calling it uses up the next
// argument. The limit stays text here and is checked by List.
bool ParseHistoryOption(const std::string& arg, const std::function<std::string()>& value,
                        HistoryOptions& o) {
  if (arg == "--history") {
    o.record = true;
  } else if (arg == "--history-file") {
    o.file = value();
  } else if (arg == "--json") {
    o.json = true;
  } else if (arg == "--limit") {
    o.limit = value();
  } else if (arg == "--filter") {
    o.filter = value();
  } else {
    return false;
  }
  return true;
}

std::unique_ptr<THistoryStore> OpenHistoryStore(const HistoryOptions& options) {
  TProgramFiles window = TProgramFiles::ForExecutable(AppDir() + kWindowProgram);
  // Read even when --history-file names another file, so the window's limits apply to that file
  // too.
  TIniFile settings(window.settings);
  auto store = std::make_unique<THistoryStore>(options.file.empty() ? window.history : options.file,
                                               ReadHistorySettings(settings).limits);
  return store;
}

// With recording off, store_ and keeper_ stay null and Begin returns at once, so pending_ stays
// false and the later calls do nothing.
HistoryRecorder::HistoryRecorder(const HistoryOptions& options) : on_(options.record) {
  if (!on_) return;
  store_ = OpenHistoryStore(options);
  // The keeper holds a reference to the store. store_ is declared before keeper_, so the keeper is
  // destroyed first.
  keeper_ = std::make_unique<THistoryKeeper>(*store_, [](const std::string& message) {
    std::fprintf(stderr, "History not kept: %s\n", message.c_str());
  });
}

// The keeper must be done with the entry and the texts before the members go. A failure that
// nobody took with Finish is dropped here.
HistoryRecorder::~HistoryRecorder() {
  Wait();
}

// Keeps the first failure and drops later ones until Finish has taken it. Nothing of type
// std::exception leaves this method, which lets destructors call it.
void HistoryRecorder::Wait() {
  if (!keeper_) return;
  try {
    keeper_->Flush();
  } catch (const std::exception&) {
    // Raised again by the Finish of the recording that met it.
    if (!keeper_failure_) keeper_failure_ = std::current_exception();
  }
}

void HistoryRecorder::Begin(const TCheckedConnection& c, const std::string& request) {
  if (!on_) return;
  // An earlier recording may still be reading through request_ and reply_, so it has to end before
  // they are set anew.
  Wait();
  entry_ = THistorySummary();
  entry_.when = std::chrono::system_clock::now();
  entry_.host = c.host;
  entry_.port = c.port;
  entry_.uri = c.uri;
  entry_.unix_socket = c.unix_socket;
  entry_.command = command_;
  entry_.method = RequestMethodName(request);
  // A view, not a copy: a temporary string passed as `request` would leave it dangling.
  request_ = request;
  reply_ = {};
  // The duration is measured on the steady clock, so setting the system's time during an exchange
  // cannot distort it; `when` needs the calendar time and takes the system clock. end_ starts
  // equal to start_, which gives 0 ms if Received is not called.
  start_ = end_ = std::chrono::steady_clock::now();
  pending_ = true;
}

void HistoryRecorder::Received() {
  end_ = std::chrono::steady_clock::now();
}

// Waits before it returns, so the caller may pass a temporary reply. A failure met by the keeper
// is not raised here.
void HistoryRecorder::Replied(const TXMLRPCResponse& reply, std::optional<bool> fault) {
  if (!pending_) return;
  Outcome(reply, fault);
  Record();
  Wait();
}

HistoryRecorder::Background HistoryRecorder::RepliedInBackground(const TXMLRPCResponse& reply,
                                                                 bool fault) {
  // A null recorder gives an object whose Finish and destructor do nothing, so callers need not
  // ask whether recording is on.
  if (!pending_) return Background(nullptr);
  Outcome(reply, fault);
  Record();
  // Closing copies the log into the store (unless another program has it open), which
  // would otherwise hold up the end of the run.
  keeper_->CloseStore();
  return Background(this);
}

HistoryRecorder::Background::~Background() {
  if (recorder_) recorder_->Wait();
}

void HistoryRecorder::Background::Finish() {
  if (!recorder_) return;
  // recorder_ is emptied first, so the destructor does not wait a second time, even when the line
  // below raises. The failure is cleared as it is taken and is therefore raised once.
  HistoryRecorder* r = std::exchange(recorder_, nullptr);
  r->Wait();
  if (r->keeper_failure_) std::rethrow_exception(std::exchange(r->keeper_failure_, nullptr));
}

void HistoryRecorder::Outcome(const TXMLRPCResponse& reply, std::optional<bool> fault) {
  pending_ = false;
  // Tests whether the caller said anything, not what it said: a given false stands, and only a
  // missing value asks the reply.
  if (fault ? *fault : reply.IsFault()) {
    entry_.outcome = THistoryOutcome::Fault;
    entry_.fault_code = reply.FaultCode();
    entry_.message = reply.FaultString();
  } else {
    entry_.outcome = THistoryOutcome::Reply;
  }
  entry_.duration = std::chrono::duration_cast<std::chrono::milliseconds>(end_ - start_);
  reply_ = reply.XML();
}

void HistoryRecorder::Failed(const std::string& message) {
  if (!pending_) return;
  pending_ = false;
  // Takes the time itself, because an exchange can fail before Received is reached. reply_ is
  // still the empty view that Begin set.
  end_ = std::chrono::steady_clock::now();
  entry_.outcome = THistoryOutcome::Failure;
  entry_.message = message;
  entry_.duration = std::chrono::duration_cast<std::chrono::milliseconds>(end_ - start_);
  Record();
  Wait();
}

// The entry as Outcome or Failed left it, handed to the keeper's thread; the texts stay
// where the exchange keeps them until Wait.
void HistoryRecorder::Record() {
  keeper_->Record(entry_, request_, reply_);
}

// a[0] is "history" itself and a[1] the subcommand. A file counts as never made only for ENOENT;
// when access fails for another reason the store is still used and can report it.
int RunHistoryCommand(const std::vector<std::string>& a, const HistoryOptions& o) {
  std::unique_ptr<THistoryStore> store = OpenHistoryStore(o);
  // A history that was never made is an empty one; reading it does not make it.
  const bool none = ::access(store->Path().c_str(), F_OK) != 0 && errno == ENOENT;
  const std::string sub = a.size() > 1 ? a[1] : "";
  if (sub.empty()) return List(none ? nullptr : store.get(), o);
  if (sub == "show" || sub == "delete") {
    if (a.size() != 3) throw UsageError("history " + sub + " takes one entry number");
    const std::int64_t id = EntryId(a[2]);
    // Comes after EntryId, so a malformed number is a usage error even without a history.
    if (none) throw Exception("No history entry " + std::to_string(id));
    if (sub == "show") return Show(*store, id, o.json);
    if (!store->Delete(id)) throw Exception("No history entry " + std::to_string(id));
    return 0;
  }
  if (sub == "export") {
    if (a.size() < 4) throw UsageError("history export takes entry numbers and a folder");
    std::vector<std::int64_t> ids;
    // Stops before the last word, which is the folder: {"history", "export", "3", "5", "out"}
    // gives the ids 3 and 5 and the folder "out".
    for (std::size_t i = 2; i + 1 < a.size(); ++i) ids.push_back(EntryId(a[i]));
    if (none) throw Exception("No history entry " + std::to_string(ids[0]));
    const mock::TExportResult r = mock::ExportHistoryEntries(*store, ids, a.back());
    for (const std::string& line : r.skipped) std::fprintf(stderr, "Skipped: %s\n", line.c_str());
    std::printf("%d %s exported to %s\n", r.exported, r.exported == 1 ? "call" : "calls",
                a.back().c_str());
    // Skipped entries do not change the status as long as one call was exported; none at all gives
    // 2.
    return r.exported > 0 ? 0 : 2;
  }
  if (sub == "clear") {
    if (a.size() != 2) throw UsageError("history clear takes no argument");
    // Clearing a history that was never made succeeds without touching the store.
    if (!none) store->Clear();
    return 0;
  }
  throw UsageError("Unknown history command \"" + sub + "\"");
}

}  // namespace brevandt::cli

#pragma once
// The history of exchanges: one SQLite file that keeps every exchange the window or the
// command line makes, whole, so that a reply replaced by the next one can still be read.
//
// The file is created readable by its owner only (request texts can carry passwords that a
// server asks for in its parameters); its -wal and -shm files take the same permissions.
// It is kept in write-ahead-log mode with a busy timeout, so that several programs can
// record into it at the same moment, and a program killed while it records loses at most
// that one entry.
//
// Failures come in two kinds. EHistoryUnavailable means the store cannot be used right now
// (it cannot be created or opened, the disk is full, the file is not writable, another
// program holds it too long, the file is damaged): the caller reports it and goes on, and
// the exchange itself is not affected. EHistoryMisuse means the program asked for
// something wrong; it is a fault in the program, not in the store.
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/errors.h"

struct sqlite3;

namespace brevandt {

class TIniFile;

class EHistoryUnavailable : public EInOutError {
 public:
  using EInOutError::EInOutError;
};

class EHistoryMisuse : public Exception {
 public:
  using Exception::Exception;
};

enum class THistoryOutcome {
  Reply = 0,      // the server answered (not a fault)
  Fault = 1,      // the server answered with a fault: fault_code and message
  Failure = 2,    // the exchange failed: message says why
  Cancelled = 3,  // the user cancelled it
};

// "reply", "fault", "failure", "cancelled".
const char* HistoryOutcomeName(THistoryOutcome outcome);

// What a list shows of an entry: everything but the texts.
struct THistorySummary {
  std::int64_t id = 0;                         // given by the store; never used again once deleted
  std::chrono::system_clock::time_point when;  // the start of the exchange
  std::chrono::milliseconds duration{0};
  std::string host;
  int port = 0;
  std::string uri;      // kept without any user name or password
  std::string method;   // the request's method name
  std::string command;  // what made it: "Execute", "listMethods", "cli call", ...
  THistoryOutcome outcome = THistoryOutcome::Reply;
  std::int32_t fault_code = 0;  // with Fault
  std::string message;          // the fault string, or the failure's message
  std::string unix_socket;      // the unix-domain socket it went through; empty for TCP
};

struct THistoryEntry : THistorySummary {
  std::string request;
  std::string reply;
  // False when the store left the text out: replies when they are not to be kept, and a
  // text too large for the limit on the total text.
  bool request_kept = true;
  bool reply_kept = true;
};

struct THistoryLimits {
  std::int64_t max_entries = 1000;                // 0: no limit
  std::int64_t max_text_bytes = 100LL * 1000000;  // request and reply texts together; 0: no limit
  bool keep_replies = true;
};

struct THistoryQuery {
  // Entries whose method, host, request or reply contains this text (ASCII letters match
  // without regard to case); empty: every entry.
  std::string filter;
  std::int64_t limit = -1;  // at most this many; negative: all
  std::int64_t offset = 0;  // after skipping this many
};

// The settings of the history in the settings file (section "History"): "Keep" (on by
// default), "MaxEntries", "MaxTextMB" and "KeepReplies". Reading never writes.
struct THistorySettings {
  bool keep = true;
  THistoryLimits limits;
};
THistorySettings ReadHistorySettings(TIniFile& ini);
void WriteHistorySettings(TIniFile& ini, const THistorySettings& settings);

// The method name of a request text, as TXMLRPCRequest::MethodName reads it, without
// scanning a long text to its end when the name comes early.
std::string RequestMethodName(const std::string& request);

// The URI without a user part: "http://user:pw@host/x" becomes "http://host/x".
std::string UriWithoutCredentials(const std::string& uri);

// One store. Nothing is opened until the first operation, and every operation opens the
// store again when it could not be opened before, so a store that comes back (space freed,
// permissions fixed) is used again. Every operation raises EHistoryUnavailable or
// EHistoryMisuse as described above. One object may be used from several threads.
class THistoryStore {
 public:
  explicit THistoryStore(std::string path, THistoryLimits limits = {});
  ~THistoryStore();
  THistoryStore(const THistoryStore&) = delete;
  THistoryStore& operator=(const THistoryStore&) = delete;

  const std::string& Path() const { return path_; }
  THistoryLimits Limits() const;
  // Takes effect with the next entry recorded, or at once through Trim.
  void SetLimits(const THistoryLimits& limits);

  // Opens (and creates) the store now.
  void Open();
  // Closes it now, as the destructor does (the last program to close the store copies the
  // log into it); the next operation opens it again.
  void Close();

  // Recording appends to the store's write-ahead log; when the log has grown large (64
  // MB), a recording also copies the log into the store proper, which costs as much as
  // writing it again, and so does the last program to close the store. A long-running
  // program may do it at a moment that suits it better, such as when it is idle or once an
  // exchange has been shown.
  void Checkpoint();

  // Records one entry (its id is ignored) and then removes the oldest entries beyond the
  // limits; the entry just recorded always stays. A text that alone exceeds the limit on
  // the total text is left out. Returns the new entry's id.
  std::int64_t Record(const THistoryEntry& entry);
  // The same, with the texts where they are (no copy of a long text).
  std::int64_t Record(const THistorySummary& entry, std::string_view request,
                      std::string_view reply);

  // Newest first.
  std::vector<THistorySummary> List(const THistoryQuery& query = {});
  std::int64_t Count(const std::string& filter = {});
  std::optional<THistoryEntry> Get(std::int64_t id);
  // False when there was no such entry.
  bool Delete(std::int64_t id);
  // Removes every entry and gives the space back to the file system.
  void Clear();
  // Applies the limits now.
  void Trim();

 private:
  sqlite3* Db();  // opened when needed; mutex_ held
  void OpenLocked();
  void CloseLocked();
  void TrimLocked(std::int64_t keep_id);
  void WriteText(const char* table, std::int64_t id, std::string_view text);

  const std::string path_;
  mutable std::mutex mutex_;
  THistoryLimits limits_;
  sqlite3* db_ = nullptr;
};

// Records into a store and reports a store that cannot be used once, not for every entry:
// `report` gets the message of the first failure, and again only after a recording has
// worked in between. Recording never raises EHistoryUnavailable.
class THistoryRecorder {
 public:
  using Report = std::function<void(const std::string&)>;
  THistoryRecorder(THistoryStore& store, Report report);
  // The new id, or nothing when the store could not take it.
  std::optional<std::int64_t> Record(const THistoryEntry& entry);
  std::optional<std::int64_t> Record(const THistorySummary& entry, std::string_view request,
                                     std::string_view reply);

 private:
  THistoryStore& store_;
  Report report_;
  std::mutex mutex_;
  bool failing_ = false;
};

}  // namespace brevandt

#include "history/history.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <thread>

#include "util/inifile.h"
#include "xmlrpc/xmlrpc_cli.h"

namespace brevandt {

namespace {

// How long an operation waits for another program that holds the store.
constexpr int kBusyTimeoutMs = 10000;
// The write-ahead log is copied into the store when a recording leaves it this many
// pages long (64 MB), unless a program has done so in the meantime; until then recording
// only appends to the log. The log file then keeps up to that size, so that it need not
// grow again (growing a file costs more than writing into it).
constexpr int kWalCheckpointPages = 1024;
constexpr int kWalSizeLimit = 64 * 1024 * 1024;
constexpr int kSchemaVersion = 2;

bool IsUnavailable(int rc) {
  switch (rc & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_NOMEM:
    case SQLITE_READONLY:
    case SQLITE_IOERR:
    case SQLITE_CORRUPT:
    case SQLITE_FULL:
    case SQLITE_CANTOPEN:
    case SQLITE_PROTOCOL:
    case SQLITE_NOTADB:
    case SQLITE_PERM:
    case SQLITE_TOOBIG:
    case SQLITE_AUTH:
    case SQLITE_NOLFS:
      return true;
    default:
      return false;
  }
}

std::string Unavailable(const std::string& path, const std::string& what) {
  return "The history \"" + path + "\" cannot be used: " + what;
}

// What went wrong, with the system's reason where the file system said no.
std::string Describe(sqlite3* db, int rc) {
  std::string what = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  const int primary = rc & 0xff;
  const int sys = db ? sqlite3_system_errno(db) : 0;
  if (sys != 0 && (primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN || primary == SQLITE_FULL))
    what += std::string(" (") + std::strerror(sys) + ")";
  return what;
}

[[noreturn]] void Fail(sqlite3* db, int rc, const std::string& path) {
  if (!IsUnavailable(rc)) {
    throw EHistoryMisuse(
        "History store: " + std::string(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)) + " (" +
        std::to_string(rc) + ")");
  }
  throw EHistoryUnavailable(Unavailable(path, Describe(db, rc)));
}

// One prepared statement; texts are bound without a copy, so they must outlive Step.
class Stmt {
 public:
  Stmt(sqlite3* db, const char* sql, const std::string& path) : db_(db), path_(path) {
    int rc = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr);
    if (rc != SQLITE_OK) Fail(db_, rc, path_);
  }
  ~Stmt() { sqlite3_finalize(stmt_); }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  Stmt& Bind(int i, std::int64_t v) { return Check(sqlite3_bind_int64(stmt_, i, v)); }
  Stmt& Bind(int i, std::string_view v) {
    return Check(sqlite3_bind_text64(stmt_, i, v.data(), v.size(), SQLITE_STATIC, SQLITE_UTF8));
  }

  // True with a row, false when done.
  bool Step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    Fail(db_, rc, path_);
  }

  std::int64_t Int(int col) const { return sqlite3_column_int64(stmt_, col); }
  bool IsNull(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
  std::string Blob(int col) const {
    const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt_, col));
    if (!p) return {};
    return std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)));
  }
  std::string Text(int col) const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
    if (!p) return {};
    return std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)));
  }

 private:
  Stmt& Check(int rc) {
    if (rc != SQLITE_OK) Fail(db_, rc, path_);
    return *this;
  }

  sqlite3* db_;
  const std::string& path_;
  sqlite3_stmt* stmt_ = nullptr;
};

void Exec(sqlite3* db, const char* sql, const std::string& path) {
  int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) Fail(db, rc, path);
}

// A write transaction, taken at once (so that two writers queue instead of failing) and
// rolled back unless committed.
class WriteTransaction {
 public:
  WriteTransaction(sqlite3* db, const std::string& path) : db_(db), path_(path) {
    Exec(db_, "BEGIN IMMEDIATE", path_);
  }
  ~WriteTransaction() {
    if (!done_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  void Commit() {
    Exec(db_, "COMMIT", path_);
    done_ = true;
  }

 private:
  sqlite3* db_;
  const std::string& path_;
  bool done_ = false;
};

// What a person deletes or clears is overwritten with zeros, not just let go.
class SecureDelete {
 public:
  SecureDelete(sqlite3* db, const std::string& path) : db_(db) {
    Exec(db_, "PRAGMA secure_delete = ON", path);
  }
  ~SecureDelete() { sqlite3_exec(db_, "PRAGMA secure_delete = OFF", nullptr, nullptr, nullptr); }

 private:
  sqlite3* db_;
};

unsigned char AsciiLower(unsigned char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

// history_contains(text, needle): whether text holds needle, ASCII letters matched
// without regard to case. Faster than LIKE over long texts, and needs no escaping.
void ContainsFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const auto* hay = static_cast<const unsigned char*>(sqlite3_value_blob(argv[0]));
  const auto* needle = static_cast<const unsigned char*>(sqlite3_value_blob(argv[1]));
  const auto hay_len = static_cast<std::size_t>(sqlite3_value_bytes(argv[0]));
  const auto needle_len = static_cast<std::size_t>(sqlite3_value_bytes(argv[1]));
  if (needle_len == 0) {
    sqlite3_result_int(ctx, 1);
    return;
  }
  if (!hay || hay_len < needle_len) {
    sqlite3_result_int(ctx, 0);
    return;
  }
  const unsigned char first = AsciiLower(needle[0]);
  const unsigned char first_upper =
      first >= 'a' && first <= 'z' ? static_cast<unsigned char>(first - ('a' - 'A')) : first;
  const unsigned char* end = hay + (hay_len - needle_len) + 1;  // last possible start + 1
  for (const unsigned char* p = hay; p < end;) {
    // Jump to the next place where the first character matches in either case.
    const auto* a = static_cast<const unsigned char*>(std::memchr(p, first, end - p));
    const unsigned char* b =
        first_upper == first
            ? nullptr
            : static_cast<const unsigned char*>(std::memchr(p, first_upper, (a ? a : end) - p));
    const unsigned char* at = b ? b : a;
    if (!at) break;
    std::size_t i = 1;
    while (i < needle_len && AsciiLower(at[i]) == AsciiLower(needle[i])) ++i;
    if (i == needle_len) {
      sqlite3_result_int(ctx, 1);
      return;
    }
    p = at + 1;
  }
  sqlite3_result_int(ctx, 0);
}

std::int64_t ToMs(std::chrono::system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

std::chrono::system_clock::time_point FromMs(std::int64_t ms) {
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::milliseconds(ms)));
}

std::string HostWithoutCredentials(const std::string& host) {
  std::size_t at = host.rfind('@');
  return at == std::string::npos ? host : host.substr(at + 1);
}

// The columns a list shows, in the order ReadSummary reads them; a list then adds the
// first 300 characters of the message (Get gives the whole one).
#define SUMMARY_COLUMNS                                                                   \
  "e.id, e.at_ms, e.duration_ms, e.host, e.port, e.uri, e.method, e.command, e.outcome, " \
  "e.fault_code, e.unix_socket, "

void ReadSummary(const Stmt& s, THistorySummary& out) {
  out.id = s.Int(0);
  out.when = FromMs(s.Int(1));
  out.duration = std::chrono::milliseconds(s.Int(2));
  out.host = s.Text(3);
  out.port = static_cast<int>(s.Int(4));
  out.uri = s.Text(5);
  out.method = s.Text(6);
  out.command = s.Text(7);
  const std::int64_t outcome = s.Int(8);
  out.outcome = outcome >= 0 && outcome <= 3 ? static_cast<THistoryOutcome>(outcome)
                                             : THistoryOutcome::Failure;
  out.fault_code = static_cast<std::int32_t>(s.Int(9));
  out.unix_socket = s.Text(10);
  out.message = s.Text(11);
}

}  // namespace

const char* HistoryOutcomeName(THistoryOutcome outcome) {
  switch (outcome) {
    case THistoryOutcome::Reply:
      return "reply";
    case THistoryOutcome::Fault:
      return "fault";
    case THistoryOutcome::Failure:
      return "failure";
    case THistoryOutcome::Cancelled:
      return "cancelled";
  }
  return "failure";
}

std::string RequestMethodName(const std::string& request) {
  // Scanning stops at the name, but the scanner takes in the whole text first: give it
  // the text up to the first end tag of a name, and the whole only when that finds none.
  static constexpr std::string_view kEnd = "</methodName>";
  const std::size_t end = request.find(kEnd);
  if (end != std::string::npos && end + kEnd.size() < request.size()) {
    std::string name =
        TXMLRPCRequest(request.substr(0, end + kEnd.size()), false, false).MethodName();
    if (!name.empty()) return name;
  }
  return TXMLRPCRequest(request, false, false).MethodName();
}

namespace {

// "host", "host:port", "[v6]" or "[v6]:port", as far as the characters go.
bool IsHostAndPort(std::string_view authority) {
  std::string_view host = authority, port;
  if (authority.starts_with("[")) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    host = authority.substr(1, close - 1);
    std::string_view rest = authority.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return false;
    if (!rest.empty()) port = rest.substr(1);
    for (char c : host)
      if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.' && c != '%' &&
          !std::isalnum(static_cast<unsigned char>(c)))
        return false;
  } else {
    const std::size_t colon = authority.find(':');
    if (colon != std::string_view::npos) {
      host = authority.substr(0, colon);
      port = authority.substr(colon + 1);
    }
    for (char c : host)
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.' && c != '_')
        return false;
  }
  for (char c : port)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

}  // namespace

std::string UriWithoutCredentials(const std::string& uri) {
  const std::size_t sep = uri.find("://");
  if (sep == std::string::npos || sep == 0) return uri;
  // Only an absolute URI has a user part: what comes before "://" must be a scheme.
  if (!std::isalpha(static_cast<unsigned char>(uri[0]))) return uri;
  for (std::size_t i = 1; i < sep; ++i) {
    const char c = uri[i];
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
      return uri;
  }
  const std::size_t start = sep + 3;
  std::size_t end = uri.find_first_of("/?#", start);
  if (end == std::string::npos) end = uri.size();
  const std::size_t at = uri.rfind('@', end == 0 ? 0 : end - 1);
  if (at != std::string::npos && at >= start) return uri.substr(0, start) + uri.substr(at + 1);
  // "http://alice:top/secret@host/": a password holding "/" ends the authority early, which
  // then does not read as host[:port]. Such a URL does not parse; everything up to its last
  // "@" may be a password.
  const std::size_t last_at = uri.rfind('@');
  if (last_at == std::string::npos || last_at < start ||
      IsHostAndPort(uri.substr(start, end - start)))
    return uri;
  return uri.substr(0, start) + uri.substr(last_at + 1);
}

THistorySettings ReadHistorySettings(TIniFile& ini) {
  THistorySettings s;
  s.keep = ini.ReadBool("History", "Keep", s.keep);
  std::int32_t entries = ini.ReadInteger("History", "MaxEntries", 1000);
  s.limits.max_entries = entries < 0 ? 1000 : entries;
  std::int32_t mb = ini.ReadInteger("History", "MaxTextMB", 100);
  s.limits.max_text_bytes = (mb < 0 ? 100 : static_cast<std::int64_t>(mb)) * 1000000;
  s.limits.keep_replies = ini.ReadBool("History", "KeepReplies", s.limits.keep_replies);
  return s;
}

void WriteHistorySettings(TIniFile& ini, const THistorySettings& s) {
  ini.WriteBool("History", "Keep", s.keep);
  ini.WriteInteger("History", "MaxEntries", s.limits.max_entries);
  ini.WriteInteger("History", "MaxTextMB", (s.limits.max_text_bytes + 999999) / 1000000);
  ini.WriteBool("History", "KeepReplies", s.limits.keep_replies);
}

THistoryStore::THistoryStore(std::string path, THistoryLimits limits)
    : path_(std::move(path)), limits_(limits) {}

THistoryStore::~THistoryStore() {
  CloseLocked();
}

THistoryLimits THistoryStore::Limits() const {
  std::lock_guard lock(mutex_);
  return limits_;
}

void THistoryStore::SetLimits(const THistoryLimits& limits) {
  std::lock_guard lock(mutex_);
  limits_ = limits;
}

void THistoryStore::Open() {
  std::lock_guard lock(mutex_);
  Db();
}

void THistoryStore::Close() {
  std::lock_guard lock(mutex_);
  CloseLocked();
}

void THistoryStore::CloseLocked() {
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

sqlite3* THistoryStore::Db() {
  if (!db_) OpenLocked();
  return db_;
}

void THistoryStore::OpenLocked() {
  // The file is made here, readable by its owner only; SQLite gives its -wal, -shm and
  // journal files the permissions of the store. A file that is there already is not
  // opened here: closing a descriptor of it would drop every lock this process holds on
  // it, those of another store object of the same file included, and a program closing
  // the store could then take the log away under it.
  int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::close(fd);
  } else if (errno != EEXIST) {
    const int err = errno;
    throw EHistoryUnavailable(Unavailable(path_, std::strerror(err)));
  }

  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    std::string what = Describe(db, rc);
    sqlite3_close_v2(db);
    throw EHistoryUnavailable(Unavailable(path_, what));
  }
  db_ = db;
  try {
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    rc = sqlite3_create_function_v2(db_, "history_contains", 2,
                                    SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                    ContainsFunction, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) Fail(db_, rc, path_);
    // Large pages: a long text takes few pages, so recording it costs little more than
    // writing it. Space freed by Clear goes back to the file system. (Both take effect
    // when the store is made.)
    Exec(db_, "PRAGMA page_size = 65536", path_);
    Exec(db_, "PRAGMA auto_vacuum = INCREMENTAL", path_);
    // Entries that age out are let go, their pages taken by the next ones; what a person
    // deletes is overwritten (see SecureDelete).
    Exec(db_, "PRAGMA secure_delete = OFF", path_);
    Exec(db_, ("PRAGMA journal_size_limit = " + std::to_string(kWalSizeLimit)).c_str(), path_);
    // Switching to write-ahead logging needs the store to itself for a moment; a second
    // program opening a new store at the same moment waits for the first.
    const auto give_up =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
    for (;;) {
      rc = sqlite3_exec(db_, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
      if ((rc & 0xff) != SQLITE_BUSY || std::chrono::steady_clock::now() > give_up) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (rc != SQLITE_OK) Fail(db_, rc, path_);
    // With the write-ahead log a commit survives the program being killed; only a power
    // failure can take back the last entries, and never the store.
    Exec(db_, "PRAGMA synchronous = NORMAL", path_);
    // The log is copied in when it has grown large, when a program calls Checkpoint, and
    // when the last program using the store closes it (the next one to open it would
    // otherwise have to read the whole log).
    sqlite3_wal_autocheckpoint(db_, kWalCheckpointPages);

    WriteTransaction tx(db_, path_);
    Stmt version(db_, "PRAGMA user_version", path_);
    const std::int64_t v = version.Step() ? version.Int(0) : 0;
    if (v > kSchemaVersion) {
      throw EHistoryUnavailable(Unavailable(path_, "it was written by a newer version"));
    }
    // One step for each version the store may have been left at.
    if (v < 1) {
      Exec(db_,
           "CREATE TABLE IF NOT EXISTS entry("
           " id INTEGER PRIMARY KEY AUTOINCREMENT,"
           " at_ms INTEGER NOT NULL,"
           " duration_ms INTEGER NOT NULL,"
           " host TEXT NOT NULL,"
           " port INTEGER NOT NULL,"
           " uri TEXT NOT NULL,"
           " method TEXT NOT NULL,"
           " command TEXT NOT NULL,"
           " outcome INTEGER NOT NULL,"
           " fault_code INTEGER NOT NULL,"
           " message TEXT NOT NULL,"
           " text_bytes INTEGER NOT NULL);"
           // The texts live apart, so that a list never reads them; each in a table of
           // its own, so that it is written straight into the store's pages. A text
           // left out has no row.
           "CREATE TABLE IF NOT EXISTS entry_request(id INTEGER PRIMARY KEY, text BLOB NOT NULL);"
           "CREATE TABLE IF NOT EXISTS entry_reply(id INTEGER PRIMARY KEY, text BLOB NOT NULL);"
           "CREATE TRIGGER IF NOT EXISTS entry_texts_go AFTER DELETE ON entry BEGIN"
           " DELETE FROM entry_request WHERE id = old.id;"
           " DELETE FROM entry_reply WHERE id = old.id; END;",
           path_);
    }
    if (v < 2) {
      // The unix-domain socket an exchange went through; empty for TCP.
      Exec(db_, "ALTER TABLE entry ADD COLUMN unix_socket TEXT NOT NULL DEFAULT ''", path_);
    }
    if (v < kSchemaVersion)
      Exec(db_, ("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str(), path_);
    tx.Commit();
  } catch (...) {
    CloseLocked();
    throw;
  }
}

std::int64_t THistoryStore::Record(const THistoryEntry& entry) {
  return Record(entry, entry.request, entry.reply);
}

std::int64_t THistoryStore::Record(const THistorySummary& entry, std::string_view request,
                                   std::string_view reply) {
  std::lock_guard lock(mutex_);
  sqlite3* db = Db();

  // A text that alone exceeds what the store may hold is left out, the reply first.
  std::int64_t budget = limits_.max_text_bytes > 0 ? limits_.max_text_bytes : INT64_MAX;
  budget = std::min<std::int64_t>(budget, sqlite3_limit(db, SQLITE_LIMIT_LENGTH, -1));
  const auto request_size = static_cast<std::int64_t>(request.size());
  const auto reply_size = static_cast<std::int64_t>(reply.size());
  const bool keep_request = request_size <= budget;
  const bool keep_reply =
      limits_.keep_replies && (keep_request ? request_size : 0) + reply_size <= budget;
  const std::int64_t text_bytes = (keep_request ? request_size : 0) + (keep_reply ? reply_size : 0);

  const std::string host = HostWithoutCredentials(entry.host);
  const std::string uri = UriWithoutCredentials(entry.uri);

  WriteTransaction tx(db, path_);
  Stmt insert(db,
              "INSERT INTO entry(at_ms, duration_ms, host, port, uri, method, command, outcome,"
              " fault_code, message, text_bytes, unix_socket)"
              " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)",
              path_);
  insert.Bind(1, ToMs(entry.when))
      .Bind(2, static_cast<std::int64_t>(entry.duration.count()))
      .Bind(3, std::string_view(host))
      .Bind(4, static_cast<std::int64_t>(entry.port))
      .Bind(5, std::string_view(uri))
      .Bind(6, std::string_view(entry.method))
      .Bind(7, std::string_view(entry.command))
      .Bind(8, static_cast<std::int64_t>(entry.outcome))
      .Bind(9, static_cast<std::int64_t>(entry.fault_code))
      .Bind(10, std::string_view(entry.message))
      .Bind(11, text_bytes)
      .Bind(12, std::string_view(entry.unix_socket));
  insert.Step();
  const std::int64_t id = sqlite3_last_insert_rowid(db);

  if (keep_request) WriteText("entry_request", id, request);
  if (keep_reply) WriteText("entry_reply", id, reply);

  TrimLocked(id);
  tx.Commit();
  return id;
}

void THistoryStore::WriteText(const char* table, std::int64_t id, std::string_view text) {
  // Room first, then the text written into it: SQLite never holds a copy of a long text.
  const std::string insert =
      std::string("INSERT INTO ") + table + "(id, text) VALUES(?1, zeroblob(?2))";
  Stmt s(db_, insert.c_str(), path_);
  s.Bind(1, id).Bind(2, static_cast<std::int64_t>(text.size())).Step();
  if (text.empty()) return;
  sqlite3_blob* blob = nullptr;
  int rc = sqlite3_blob_open(db_, "main", table, "text", id, 1, &blob);
  if (rc == SQLITE_OK) rc = sqlite3_blob_write(blob, text.data(), static_cast<int>(text.size()), 0);
  const int close_rc = sqlite3_blob_close(blob);
  if (rc == SQLITE_OK) rc = close_rc;
  if (rc != SQLITE_OK) Fail(db_, rc, path_);
}

void THistoryStore::TrimLocked(std::int64_t keep_id) {
  if (limits_.max_entries <= 0 && limits_.max_text_bytes <= 0) return;
  // Newest first, each entry with its place and the text of it and everything newer; what
  // lies beyond either limit goes.
  Stmt trim(db_,
            "DELETE FROM entry WHERE id IN ("
            " SELECT id FROM ("
            "  SELECT id, ROW_NUMBER() OVER w AS n, SUM(text_bytes) OVER w AS total"
            "  FROM entry WINDOW w AS (ORDER BY id DESC ROWS UNBOUNDED PRECEDING))"
            " WHERE id <> ?1 AND ((?2 > 0 AND n > ?2) OR (?3 > 0 AND total > ?3)))",
            path_);
  trim.Bind(1, keep_id).Bind(2, limits_.max_entries).Bind(3, limits_.max_text_bytes);
  trim.Step();
}

void THistoryStore::Checkpoint() {
  std::lock_guard lock(mutex_);
  sqlite3* db = Db();
  // Readers of another program may hold part of the log back; it is copied later then.
  sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
}

void THistoryStore::Trim() {
  std::lock_guard lock(mutex_);
  sqlite3* db = Db();
  WriteTransaction tx(db, path_);
  TrimLocked(-1);
  tx.Commit();
}

std::vector<THistorySummary> THistoryStore::List(const THistoryQuery& query) {
  std::lock_guard lock(mutex_);
  sqlite3* db = Db();
  static constexpr const char* kAll =
      "SELECT " SUMMARY_COLUMNS
      "substr(e.message, 1, 300) FROM entry e ORDER BY e.id DESC LIMIT ?2 OFFSET ?3";
  static constexpr const char* kFiltered =
      "SELECT " SUMMARY_COLUMNS
      "substr(e.message, 1, 300) FROM entry e"
      " WHERE history_contains(e.method, ?1) OR history_contains(e.host, ?1)"
      " OR EXISTS (SELECT 1 FROM entry_request q WHERE q.id = e.id AND history_contains(q.text, "
      "?1))"
      " OR EXISTS (SELECT 1 FROM entry_reply p WHERE p.id = e.id AND history_contains(p.text, ?1))"
      " ORDER BY e.id DESC LIMIT ?2 OFFSET ?3";
  const bool filtered = !query.filter.empty();
  Stmt s(db, filtered ? kFiltered : kAll, path_);
  if (filtered) s.Bind(1, std::string_view(query.filter));
  s.Bind(2, query.limit < 0 ? std::int64_t{-1} : query.limit)
      .Bind(3, std::max<std::int64_t>(0, query.offset));
  std::vector<THistorySummary> out;
  while (s.Step()) ReadSummary(s, out.emplace_back());
  return out;
}

std::int64_t THistoryStore::Count(const std::string& filter) {
  std::lock_guard lock(mutex_);
  sqlite3* db = Db();
  if (filter.empty()) {
    Stmt s(db, "SELECT count(*) FROM entry", path_);
    return s.Step() ? s.Int(0) : 0;
  }
  Stmt s(
      db,
      "SELECT count(*) FROM entry e"
      " WHERE history_contains(e.method, ?1) OR history_contains(e.host, ?1)"
      " OR EXISTS (SELECT 1 FROM entry_request q WHERE q.id = e.id AND history_contains(q.text, "
      "?1))"
      " OR EXISTS (SELECT 1 FROM entry_reply p WHERE p.id = e.id AND history_contains(p.text, ?1))",
      path_);
  s.Bind(1, std::string_view(filter));
  return s.Step() ? s.Int(0) : 0;
}

std::optional<THistoryEntry> THistoryStore::Get(std::int64_t id) {
  std::lock_guard lock(mutex_);
  sqlite3* db = Db();
  Stmt s(db,
         "SELECT " SUMMARY_COLUMNS
         "e.message, q.id, q.text, p.id, p.text FROM entry e"
         " LEFT JOIN entry_request q ON q.id = e.id LEFT JOIN entry_reply p ON p.id = e.id"
         " WHERE e.id = ?1",
         path_);
  s.Bind(1, id);
  if (!s.Step()) return std::nullopt;
  THistoryEntry e;
  ReadSummary(s, e);
  e.request_kept = !s.IsNull(12);
  e.request = s.Blob(13);
  e.reply_kept = !s.IsNull(14);
  e.reply = s.Blob(15);
  return e;
}

bool THistoryStore::Delete(std::int64_t id) {
  std::lock_guard lock(mutex_);
  sqlite3* db = Db();
  SecureDelete secure(db, path_);
  WriteTransaction tx(db, path_);
  Stmt s(db, "DELETE FROM entry WHERE id = ?1", path_);
  s.Bind(1, id).Step();
  const bool found = sqlite3_changes64(db) > 0;
  tx.Commit();
  // The write-ahead log can still hold the text until it is emptied.
  sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  return found;
}

void THistoryStore::Clear() {
  std::lock_guard lock(mutex_);
  sqlite3* db = Db();
  {
    SecureDelete secure(db, path_);
    WriteTransaction tx(db, path_);
    Exec(db, "DELETE FROM entry; DELETE FROM entry_request; DELETE FROM entry_reply;", path_);
    tx.Commit();
  }
  // Give the pages back and empty the write-ahead log, so the cleared texts leave the
  // disk. Another program reading at this moment can keep the log from being emptied;
  // it is then emptied later.
  Exec(db, "PRAGMA incremental_vacuum", path_);
  sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
}

THistoryRecorder::THistoryRecorder(THistoryStore& store, Report report)
    : store_(store), report_(std::move(report)) {}

std::optional<std::int64_t> THistoryRecorder::Record(const THistoryEntry& entry) {
  return Record(entry, entry.request, entry.reply);
}

std::optional<std::int64_t> THistoryRecorder::Record(const THistorySummary& entry,
                                                     std::string_view request,
                                                     std::string_view reply) {
  try {
    std::int64_t id = store_.Record(entry, request, reply);
    std::lock_guard lock(mutex_);
    failing_ = false;
    return id;
  } catch (const EHistoryUnavailable& e) {
    bool first = false;
    {
      std::lock_guard lock(mutex_);
      first = !failing_;
      failing_ = true;
    }
    if (first && report_) report_(e.what());
    return std::nullopt;
  }
}

}  // namespace brevandt

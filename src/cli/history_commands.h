#pragma once
// The command line's side of the history: recording its exchanges with --history, and the
// commands that read and clear the history.
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/exchange.h"
#include "history/history.h"
#include "history/history_keeper.h"
#include "xmlrpc/xmlrpc_cli.h"

namespace brevandt::cli {

struct HistoryOptions {
  bool record = false;  // --history
  std::string file;     // --history-file FILE; empty: the history beside the activity log
  bool json = false;    // --json
  std::string limit;    // --limit N, checked by the command that uses it
  std::string filter;   // --filter TEXT
};

// Takes one of the options above off the command line: true when `arg` was one.
// `value` gives the option's value.
bool ParseHistoryOption(const std::string& arg, const std::function<std::string()>& value,
                        HistoryOptions& options);

// The store the options name: --history-file, or the one every program of this folder
// shares (where the window's activity log lives), with the window's limits.
std::unique_ptr<THistoryStore> OpenHistoryStore(const HistoryOptions& options);

// Records each exchange of a run when --history is given. A store that cannot be written
// is reported once on standard error; the exchange goes on as if nothing happened.
class HistoryRecorder {
 public:
  explicit HistoryRecorder(const HistoryOptions& options);
  ~HistoryRecorder();

  // What made the exchanges: "cli call", "cli list-methods", ...
  void SetCommand(std::string command) { command_ = std::move(command); }

  // Around one exchange: Begin before the request goes out, then either Received and
  // Replied (once the reply has been read), or Failed. The request text must live until
  // then.
  void Begin(const TCheckedConnection& connection, const std::string& request);
  void Received();
  void Replied(const TXMLRPCResponse& reply, std::optional<bool> fault = std::nullopt);
  void Failed(const std::string& message);

  // Replied, recorded on the keeper's thread while the caller goes on (printing the reply),
  // and the store closed there too, so that copying its log into it does not hold up the
  // end of the run. The recording ends with Finish, or when the object goes; the request
  // text and `reply` must live until then.
  class Background {
   public:
    explicit Background(HistoryRecorder* recorder) : recorder_(recorder) {}
    Background(Background&& other) noexcept : recorder_(other.recorder_) {
      other.recorder_ = nullptr;
    }
    Background& operator=(Background&&) = delete;
    ~Background();
    // Waits for the recording; raises a fault of the program that it met.
    void Finish();

   private:
    HistoryRecorder* recorder_;
  };
  [[nodiscard]] Background RepliedInBackground(const TXMLRPCResponse& reply, bool fault);

 private:
  void Record();
  // Waits until the keeper has recorded what it was given; keeps a fault it met for Finish.
  void Wait();
  void Outcome(const TXMLRPCResponse& reply, std::optional<bool> fault);

  bool on_ = false;
  std::unique_ptr<THistoryStore> store_;
  std::unique_ptr<THistoryKeeper> keeper_;
  std::string command_;
  bool pending_ = false;
  THistorySummary entry_;
  // The texts stay where the exchange keeps them until it is recorded.
  std::string_view request_, reply_;
  std::chrono::steady_clock::time_point start_, end_;
  // What the keeper raised.
  std::exception_ptr keeper_failure_;
};

// history [--limit N] [--filter TEXT] [--json] | history show ID [--json] |
// history delete ID | history export ID... DIR | history clear. Returns the exit status.
int RunHistoryCommand(const std::vector<std::string>& args, const HistoryOptions& options);

}  // namespace brevandt::cli

#pragma once
// What the History page is made of besides its controls: the table of entries the list
// shows, and the keeper that records the window's exchanges into the store on a thread of
// its own, so that writing a long exchange never holds the window.
#include <QAbstractTableModel>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "history/history.h"

namespace brevandt {

// The entries of one list query, newest first: time, method, host, outcome, duration.
// Only the rows in view are ever turned into text, so ten thousand entries cost no more
// than the query.
class THistoryModel : public QAbstractTableModel {
 public:
  enum TColumn { kTime, kMethod, kHost, kOutcome, kDuration, kColumns };

  using QAbstractTableModel::QAbstractTableModel;
  void SetEntries(std::vector<THistorySummary> entries);
  const THistorySummary& Entry(int row) const { return entries_[static_cast<std::size_t>(row)]; }
  // The row of the entry `id`, -1 when it is not listed.
  int RowOf(std::int64_t id) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

 private:
  std::vector<THistorySummary> entries_;
};

// "reply", "fault 4: Too many parameters", "failure: Connection refused", "cancelled".
std::string HistoryOutcomeText(const THistorySummary& entry);

// Records entries into one store from a thread of its own, in the order they are given,
// and copies the store's log into the store once it has been idle for a while. A store
// that cannot be used is reported once (THistoryRecorder). `report` and `recorded` run on
// the keeper's thread. Destroying the keeper records what is still waiting first.
class THistoryKeeper {
 public:
  using Report = std::function<void(const std::string&)>;
  THistoryKeeper(THistoryStore& store, Report report, std::function<void()> recorded);
  ~THistoryKeeper();
  THistoryKeeper(const THistoryKeeper&) = delete;
  THistoryKeeper& operator=(const THistoryKeeper&) = delete;

  // `reply`, when given, is the reply text (entry.reply is then empty): shared, not copied.
  void Record(THistoryEntry entry, std::shared_ptr<const std::string> reply = {});
  // Waits until every entry given so far has been recorded (or refused).
  void Flush();

 private:
  void Run();

  THistoryStore& store_;
  THistoryRecorder recorder_;
  std::function<void()> recorded_;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::deque<std::pair<THistoryEntry, std::shared_ptr<const std::string>>> waiting_;
  bool writing_ = false;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace brevandt

#pragma once
// The table of entries the History page's list shows: one query of the store, read a page
// of rows at a time as the list scrolls down (fetchMore), newest first.
#include <QAbstractTableModel>
#include <cstdint>
#include <string>
#include <vector>

#include "history/history.h"

namespace brevandt {

// The entries of one list query, newest first: time, method, host, outcome, duration.
// Only the rows in view are ever turned into text, so ten thousand entries cost no more
// than the query.
class THistoryModel : public QAbstractTableModel {
 public:
  enum TColumn { kTime, kMethod, kHost, kOutcome, kDuration, kColumns };
  // Rows read from the store at a time.
  static constexpr int kPage = 500;

  using QAbstractTableModel::QAbstractTableModel;
  // Lists the entries of `store` that `filter` finds (none without a store); raises when
  // the store cannot be read. Returns how many there are in all.
  std::int64_t SetQuery(THistoryStore* store, std::string filter);
  // Forgets the entries (and the store).
  void Clear();
  const THistorySummary& Entry(int row) const { return entries_[static_cast<std::size_t>(row)]; }
  // The row of the entry `id` among the rows read so far, -1 when it is not there.
  int RowOf(std::int64_t id) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;

 private:
  THistoryStore* store_ = nullptr;
  THistoryQuery query_;
  std::int64_t total_ = 0;
  std::vector<THistorySummary> entries_;
};

// "reply", "fault 4: Too many parameters", "failure: Connection refused", "cancelled".
std::string HistoryOutcomeText(const THistorySummary& entry);

}  // namespace brevandt

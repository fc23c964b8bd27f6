#pragma once
// The table of entries the History page's list shows.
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

}  // namespace brevandt

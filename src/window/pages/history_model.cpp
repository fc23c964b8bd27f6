/*
 * Feeds a table view from the history store, holding only the summaries read so far. SetQuery
 * reads the first page and works out the total; while fewer rows than that are loaded,
 * canFetchMore lets the view call fetchMore, which appends the next page. The rows stay in falling
 * order of id, which both the check for duplicates in fetchMore and the binary search in RowOf
 * depend on. The store is borrowed, not owned, so it must outlive its use here or be dropped with
 * Clear.
 */
#include "window/pages/history_model.h"

#include <QColor>
#include <algorithm>
#include <cstdint>
#include <iterator>

#include "util/activitylog.h"
#include "window/widgets/controls.h"

namespace brevandt {

// ---------------------------------------------------------------------------------------
// The list's table

std::string HistoryOutcomeText(const THistorySummary& e) {
  // Line breaks in the message are kept here; data() turns them into blanks for the cell and
  // leaves them in the tooltip.
  switch (e.outcome) {
    case THistoryOutcome::Fault:
      return "fault " + std::to_string(e.fault_code) + ": " + e.message;
    case THistoryOutcome::Failure:
      return "failure: " + e.message;
    default:
      return HistoryOutcomeName(e.outcome);
  }
}

std::int64_t THistoryModel::SetQuery(THistoryStore* store, std::string filter) {
  beginResetModel();
  store_ = nullptr;
  entries_.clear();
  total_ = 0;
  query_ = THistoryQuery();
  query_.filter = std::move(filter);
  query_.limit = kPage;
  try {
    if (store) {
      entries_ = store->List(query_);
      // Counted only when there are more than a page: a second query over the texts costs
      // as much as the first.
      total_ = static_cast<std::int64_t>(entries_.size()) < kPage
                   ? static_cast<std::int64_t>(entries_.size())
                   : store->Count(query_.filter);
      // Set only after both reads have succeeded: if either throws, store_ stays null and
      // canFetchMore answers false.
      store_ = store;
    }
  } catch (...) {
    // The reset has to be closed on a failure too, or the attached views would be left waiting in
    // the middle of it.
    endResetModel();
    throw;
  }
  endResetModel();
  return total_;
}

void THistoryModel::Clear() {
  beginResetModel();
  store_ = nullptr;
  entries_.clear();
  total_ = 0;
  endResetModel();
}

bool THistoryModel::canFetchMore(const QModelIndex& parent) const {
  // A valid parent is a cell, and cells of a table have no children to fetch.
  return !parent.isValid() && store_ && static_cast<std::int64_t>(entries_.size()) < total_;
}

void THistoryModel::fetchMore(const QModelIndex& parent) {
  if (!canFetchMore(parent)) return;
  THistoryQuery next = query_;
  // The filter and the limit stay the same; with 500 rows loaded, reading goes on at offset 500.
  next.offset = static_cast<std::int64_t>(entries_.size());
  std::vector<THistorySummary> more;
  try {
    more = store_->List(next);
  } catch (const EHistoryUnavailable&) {
    // The rows read so far stay; the page says so when it reads the store again.
  }
  // Entries recorded meanwhile push older ones down: those already listed are not listed
  // twice.
  const std::int64_t last = entries_.empty() ? INT64_MAX : entries_.back().id;
  // Say ids 1000 to 501 are loaded and 1001 and 1002 have been recorded since. Offset 500 then
  // starts at 502, so 502 and 501 are dropped and 500 is the first row added.
  auto first_new = std::find_if(more.begin(), more.end(),
                                [last](const THistorySummary& e) { return e.id < last; });
  more.erase(more.begin(), first_new);
  if (more.empty()) {
    // Nothing new came, or the read failed: lowering the total to the rows at hand makes
    // canFetchMore false, so the view stops asking.
    total_ = static_cast<std::int64_t>(entries_.size());
    return;
  }
  const int first = static_cast<int>(entries_.size());
  // The last row is inclusive and must be announced before the insertion: 498 rows after the first
  // 500 are rows 500 to 997.
  beginInsertRows(QModelIndex(), first, first + static_cast<int>(more.size()) - 1);
  entries_.insert(entries_.end(), std::make_move_iterator(more.begin()),
                  std::make_move_iterator(more.end()));
  endInsertRows();
}

int THistoryModel::RowOf(std::int64_t id) const {
  // Newest first: ids fall from the top.
  auto it = std::lower_bound(entries_.begin(), entries_.end(), id,
                             [](const THistorySummary& e, std::int64_t v) { return e.id > v; });
  // The search stops at the first id not above the one wanted, so equality must still be checked.
  // In 9, 7, 4 the id 7 gives row 1, while 5 stops at 4 and gives -1.
  return it != entries_.end() && it->id == id ? static_cast<int>(it - entries_.begin()) : -1;
}

int THistoryModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

int THistoryModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumns;
}

QVariant THistoryModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const THistorySummary& e = Entry(index.row());
  const bool bad = e.outcome == THistoryOutcome::Fault || e.outcome == THistoryOutcome::Failure;
  switch (role) {
    case Qt::DisplayRole: {
      // One line each: a server's fault string may hold line breaks.
      auto line = [](const std::string& s) {
        // Each control character becomes one blank, so "\r\n" leaves two.
        QString q = Q(s);
        for (QChar& c : q)
          if (c.unicode() < 0x20) c = ' ';
        return q;
      };
      switch (index.column()) {
        case kTime:
          return Q(LogTimestamp(e.when));
        case kMethod:
          return line(e.method);
        case kHost:
          // A call over a unix-domain socket went to the socket, not to a host and port.
          return e.unix_socket.empty() ? line(e.host) + ":" + QString::number(e.port)
                                       : line(e.unix_socket);
        case kOutcome:
          return line(HistoryOutcomeText(e));
        case kDuration:
          return QString("%1 ms").arg(e.duration.count());
      }
      return {};
    }
    case Qt::ToolTipRole:
      return Q(e.command + ", " +
               (e.unix_socket.empty() ? e.host + ":" + std::to_string(e.port)
                                      : "unix socket " + e.unix_socket + " ") +
               e.uri + "\n" + HistoryOutcomeText(e));
    case Qt::ForegroundRole:
      if (index.column() == kOutcome && bad) return QColor(Qt::red);
      return {};
    case Qt::TextAlignmentRole:
      if (index.column() == kDuration)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
      return {};
    default:
      return {};
  }
}

QVariant THistoryModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  // In the order of TColumn, whose last value, kColumns, is the number of columns; a new column
  // needs its name here and its case in data().
  static const char* const kNames[kColumns] = {"Time", "Method", "Host", "Outcome", "Duration"};
  return section >= 0 && section < kColumns ? QString(kNames[section]) : QVariant();
}

}  // namespace brevandt

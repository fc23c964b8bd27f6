// The History page: every exchange of the window, newest first, with a filter over method,
// host and texts; the chosen entry's request and reply; and the commands that run it again,
// save its request as a file, delete it or clear the whole history. Also the recording of
// the window's exchanges and the history's settings on the Settings page.
//
// The store is one object for the window's life, opened when first used. Exchanges are
// recorded by a keeper on a thread of its own; a store that cannot be used is reported once
// in the status bar and the log, and the exchanges go on as before.
#include "window/history_page.h"

#include "history/history_keeper.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>

#include "util/activitylog.h"
#include "util/errors.h"
#include "util/intconv.h"
#include "window/controls.h"
#include "window/desktop.h"
#include "window/exchange/exchange_queue.h"
#include "window/mainform.h"
#include "window/textview.h"

namespace brevandt {

namespace {

// Passes exchanges from the window into a store on disk and back into a table. RecordExchange
// hands an entry to the keeper, whose thread answers through history_events_; TakeHistoryEvents
// then starts a timer that leads to RefreshHistory, or to history_stale_ while the page is out of
// view. RefreshHistory lists summaries into THistoryModel, and choosing a row reads the full entry
// by its id and passes it to ShowHistoryEntry. history_shown_id_ ties the two together: it holds
// the id whose texts are on display, 0 for none, and lets a refresh find the same entry again. The
// settings controls have to exist before the store is first used, because its limits are read from
// them.
constexpr const char* kSaveFilter = "XML-RPC Request file(*.xml)|*.xml|All files(*.*)|*.*";
// A file name made of the method name: letters, digits, ".", "-" and "_" kept, anything
// else "_".
QString RequestFileName(const std::string& method) {
  // Works byte by byte, so a character stored as two bytes gives two underscores.
  QString name;
  for (char c : method) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '-' || c == '_';
    name += ok ? QChar(c) : QChar('_');
  }
  // A leading dot would make a hidden file on Unix. "a/b" gives "a_b.xml", ".x" gives
  // "request.x.xml" and an empty method gives "request.xml".
  if (name.isEmpty() || name.startsWith('.')) name.prepend("request");
  return name + ".xml";
}

// Runs a command when Del is pressed on the watched control.
class TDeleteKey : public QObject {
 public:
  TDeleteKey(QObject* parent, std::function<void()> command)
      : QObject(parent), command_(std::move(command)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    // Del together with Shift, Ctrl or Alt is not taken and goes on to the control.
    if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Delete &&
        static_cast<QKeyEvent*>(e)->modifiers() == Qt::NoModifier) {
      command_();
      // True ends the handling here, so the watched control does not see the key as well.
      return true;
    }
    return QObject::eventFilter(watched, e);
  }

 private:
  std::function<void()> command_;
};

}  // namespace

// ---------------------------------------------------------------------------------------
// The list's table

std::string HistoryOutcomeText(const THistorySummary& e) {
  // Faults and failures carry a message of their own; the other outcomes are told by name alone.
  switch (e.outcome) {
    case THistoryOutcome::Fault:
      return "fault " + std::to_string(e.fault_code) + ": " + e.message;
    case THistoryOutcome::Failure:
      return "failure: " + e.message;
    default:
      return HistoryOutcomeName(e.outcome);
  }
}

// The reset makes the view drop its current row and selection, and Qt's selection model sends no
// signal for that. Whoever calls this has to restore the choice or empty the texts, as
// RefreshHistory does.
void THistoryModel::SetEntries(std::vector<THistorySummary> entries) {
  beginResetModel();
  entries_ = std::move(entries);
  endResetModel();
}

// A binary search, so entries_ has to be sorted by falling id. With ids 9, 7, 4, looking for 7
// stops at row 1; looking for 5 stops at the 4, which is not equal, and gives -1.
int THistoryModel::RowOf(std::int64_t id) const {
  // Newest first: ids fall from the top.
  auto it = std::lower_bound(entries_.begin(), entries_.end(), id,
                             [](const THistorySummary& e, std::int64_t v) { return e.id > v; });
  return it != entries_.end() && it->id == id ? static_cast<int>(it - entries_.begin()) : -1;
}

// A table has no rows below a cell, so a valid parent gives 0, as Qt's models require.
int THistoryModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

int THistoryModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumns;
}

QVariant THistoryModel::data(const QModelIndex& index, int role) const {
  // An index kept from before a reset may point past the new end, and Entry itself checks nothing.
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const THistorySummary& e = Entry(index.row());
  // Decides the red outcome text; a cancelled exchange keeps the normal colour.
  const bool bad = e.outcome == THistoryOutcome::Fault || e.outcome == THistoryOutcome::Failure;
  switch (role) {
    case Qt::DisplayRole: {
      // One line each: a server's fault string may hold line breaks.
      auto line = [](const std::string& s) {
        QString q = Q(s);
        // Tabs and other control characters go the same way as line breaks, one blank for each, so
        // CR LF gives two blanks.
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
          return line(e.host) + ":" + QString::number(e.port);
        case kOutcome:
          return line(HistoryOutcomeText(e));
        case kDuration:
          return QString("%1 ms").arg(e.duration.count());
      }
      return {};
    }
    case Qt::ToolTipRole:
      // The same for every column of the row, with the URI and the outcome in full, line breaks
      // included.
      return Q(e.command + ", " + e.host + ":" + std::to_string(e.port) + e.uri + "\n" +
               HistoryOutcomeText(e));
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
  // The names follow the order of TColumn. A column added there without a name here would leave a
  // null pointer at the end of the array.
  static const char* const kNames[kColumns] = {"Time", "Method", "Host", "Outcome", "Duration"};
  return section >= 0 && section < kColumns ? QString(kNames[section]) : QVariant();
}

// ---------------------------------------------------------------------------------------
// Building the page and its settings

void TMainForm::BuildHistoryPage() {
  tabHistory = Named(new QWidget, "tabHistory");
  Pages->addTab(tabHistory, "History");
  auto* page = new QVBoxLayout(tabHistory);
  page->setContentsMargins(2, 2, 2, 2);
  page->setSpacing(2);

  auto* filter_row = new QHBoxLayout;
  HistoryFilter = Named(new QLineEdit(tabHistory), "HistoryFilter",
                        "Show only the exchanges whose method, host, request or reply "
                        "contains this text.");
  HistoryFilter->setPlaceholderText("Filter: method, host or text");
  HistoryFilter->setClearButtonEnabled(true);
  HistoryCountLabel = MakeLabel("HistoryCountLabel", "", tabHistory);
  // The label can also show an exception's text, which must not be read as markup.
  HistoryCountLabel->setTextFormat(Qt::PlainText);
  filter_row->addWidget(HistoryFilter, 1);
  filter_row->addWidget(HistoryCountLabel);
  page->addLayout(filter_row);

  auto* command_row = new QHBoxLayout;
  HistoryRunAgainBtn =
      Named(new QPushButton("&Run again", tabHistory), "HistoryRunAgainBtn",
            "Put the exchange's host, port, URI and request back and execute it again.");
  HistorySaveRequestBtn = Named(new QPushButton("&Save request as...", tabHistory),
                                "HistorySaveRequestBtn", "Save the exchange's request as a file.");
  HistoryDeleteBtn = Named(new QPushButton("&Delete", tabHistory), "HistoryDeleteBtn",
                           "Remove the exchange from the history.");
  HistoryClearBtn = Named(new QPushButton("C&lear all...", tabHistory), "HistoryClearBtn",
                          "Remove every exchange from the history.");
  for (QPushButton* b :
       {HistoryRunAgainBtn, HistorySaveRequestBtn, HistoryDeleteBtn, HistoryClearBtn}) {
    // In a dialog Qt lets Enter press an auto-default button; these commands should run on a
    // deliberate press.
    b->setAutoDefault(false);
    command_row->addWidget(b);
  }
  command_row->setSpacing(2);
  command_row->addStretch();
  page->addLayout(command_row);

  history_model_ = new THistoryModel(this);
  HistoryList = Named(new QTableView(tabHistory), "HistoryList",
                      "The window's exchanges, newest first. Del removes the chosen one.");
  // The model has to be set before the column widths and before the selection is connected:
  // without it the header has no sections to size, and setting it gives the view a new selection
  // model.
  HistoryList->setModel(history_model_);
  HistoryList->setSelectionBehavior(QAbstractItemView::SelectRows);
  HistoryList->setSelectionMode(QAbstractItemView::SingleSelection);
  HistoryList->setEditTriggers(QAbstractItemView::NoEditTriggers);
  HistoryList->setWordWrap(false);
  HistoryList->setShowGrid(false);
  HistoryList->setAlternatingRowColors(true);
  HistoryList->verticalHeader()->hide();
  // Fixed row heights and column widths: nothing measures ten thousand rows.
  HistoryList->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  HistoryList->verticalHeader()->setDefaultSectionSize(HistoryList->fontMetrics().height() + 4);
  QHeaderView* columns = HistoryList->horizontalHeader();
  columns->setSectionResizeMode(QHeaderView::Interactive);
  columns->setStretchLastSection(false);
  columns->setHighlightSections(false);
  // Pixels, in the order of TColumn; the user can still drag them.
  const int widths[THistoryModel::kColumns] = {130, 140, 120, 160, 70};
  for (int i = 0; i < THistoryModel::kColumns; ++i) columns->resizeSection(i, widths[i]);

  // Makes a caption above a text view, and stores both in the members passed by reference. The
  // returned widget has no parent yet; the splitter takes ownership when it is added.
  auto text_part = [this](const char* label_name, const char* caption, QLabel*& label,
                          const char* view_name, TTextView*& view) {
    auto* part = new QWidget;
    auto* box = new QVBoxLayout(part);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(1);
    label = MakeLabel(label_name, caption, part);
    view = Named(new TTextView(part), view_name);
    box->addWidget(label);
    box->addWidget(view, 1);
    return part;
  };
  HistorySplitter = Named(new QSplitter(Qt::Vertical, tabHistory), "HistorySplitter");
  HistorySplitter->setHandleWidth(3);
  // No part can be dragged down to nothing, so list, request and reply stay in reach.
  HistorySplitter->setChildrenCollapsible(false);
  HistorySplitter->addWidget(HistoryList);
  HistorySplitter->addWidget(
      text_part("lbHistoryRequest", "Request", lbHistoryRequest, "HistoryRequest", HistoryRequest));
  HistorySplitter->addWidget(
      text_part("lbHistoryReply", "Reply", lbHistoryReply, "HistoryReply", HistoryReply));
  // The splitter shares the real height in these proportions, so the list gets 160 of 360 parts.
  HistorySplitter->setSizes({160, 100, 100});
  page->addWidget(HistorySplitter, 1);

  // Typing in the filter applies it once the keys typed so far have been handled.
  history_filter_timer_ = new QTimer(this);
  history_filter_timer_->setSingleShot(true);
  // An interval of 0 fires when the event loop is next free, and each change restarts the timer,
  // so a burst of typing costs one query.
  history_filter_timer_->setInterval(0);
  connect(HistoryFilter, &QLineEdit::textChanged, history_filter_timer_,
          qOverload<>(&QTimer::start));
  connect(history_filter_timer_, &QTimer::timeout, this, [this] { HistoryFilterChange(); });
  connect(HistoryFilter, &QLineEdit::returnPressed, this, [this] {
    // Enter applies the filter at once; a timer still pending would run the same query a second
    // time.
    history_filter_timer_->stop();
    HistoryFilterChange();
  });
  // What the window records shows once it is in the store; many at once show together.
  history_refresh_timer_ = new QTimer(this);
  history_refresh_timer_->setSingleShot(true);
  history_refresh_timer_->setInterval(0);
  connect(history_refresh_timer_, &QTimer::timeout, this, [this] {
    if (HistoryPageShown()) {
      RefreshHistory();
    } else {
      // Out of view, the store is not read; the mark makes the refresh happen when the user comes
      // back.
      history_stale_ = true;
    }
  });
  // The page reads the store again whenever it comes into view: a command line may have
  // recorded meanwhile.
  connect(Pages, &QTabWidget::currentChanged, this, [this] {
    // Read regardless of history_stale_, since that mark knows only of what this window recorded.
    if (HistoryPageShown()) RefreshHistory();
  });
  connect(PagesRoot, &QTabWidget::currentChanged, this, [this] {
    // Coming back from another outer tab, the list is read again only if something was recorded
    // meanwhile.
    if (HistoryPageShown() && history_stale_) RefreshHistory();
  });
  // Also reached when code moves the current row, which is how HistoryDeleteClick gets the next
  // entry's texts shown. RefreshHistory blocks the signal when it puts back the same entry.
  connect(HistoryList->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this] { Guard([this] { HistoryListSelect(); }); });
  // The list is the filter's parent and deletes it along with itself.
  HistoryList->installEventFilter(
      new TDeleteKey(HistoryList, [this] { Guard([this] { HistoryDeleteClick(); }); }));

  // Run again ends in a new exchange, so it is connected as an exchange command; the other three
  // work on the store and on files.
  ConnectExchangeCommand(HistoryRunAgainBtn, &QPushButton::clicked,
                         &TMainForm::HistoryRunAgainClick);
  ConnectCommand(HistorySaveRequestBtn, &QPushButton::clicked, &TMainForm::HistorySaveRequestClick);
  ConnectCommand(HistoryDeleteBtn, &QPushButton::clicked, &TMainForm::HistoryDeleteClick);
  ConnectCommand(HistoryClearBtn, &QPushButton::clicked, &TMainForm::HistoryClearClick);
  // Needs the labels, text views and buttons made above. It sets the state with nothing chosen:
  // empty texts and the entry commands disabled.
  ShowHistoryEntry(nullptr);
}

// Fills the number fields from a default THistoryLimits, the same source HistorySettingsOfControls
// falls back on, so an emptied field means what it showed at first.
void TMainForm::BuildHistorySettings(QBoxLayout* page) {
  HistorySettings = Named(new QGroupBox("History", tabSettings), "HistorySettings");
  auto* grid = new QGridLayout(HistorySettings);
  HistoryKeep = Named(new QCheckBox("Keep a history", HistorySettings), "HistoryKeep",
                      "Keep every exchange (request and reply texts) in the history.");
  HistoryKeep->setChecked(true);
  HistoryKeepReplies = Named(new QCheckBox("Keep reply texts", HistorySettings),
                             "HistoryKeepReplies", "Keep the reply texts in the history too.");
  HistoryKeepReplies->setChecked(true);
  const THistoryLimits defaults;
  lbHistoryMaxEntries = MakeLabel("lbHistoryMaxEntries", "Most entries", HistorySettings);
  HistoryMaxEntries =
      Named(new QLineEdit(QString::number(defaults.max_entries), HistorySettings),
            "HistoryMaxEntries", "The oldest exchanges go beyond this many (0: no limit).");
  lbHistoryMaxTextMB = MakeLabel("lbHistoryMaxTextMB", "Most text (MB)", HistorySettings);
  // Shown in units of 1,000,000 bytes; the division drops any remainder.
  HistoryMaxTextMB = Named(
      new QLineEdit(QString::number(defaults.max_text_bytes / 1000000), HistorySettings),
      "HistoryMaxTextMB", "The oldest exchanges go beyond this much text in all (0: no limit).");
  for (QLineEdit* e : {HistoryMaxEntries, HistoryMaxTextMB}) e->setMaximumWidth(64);
  lbHistoryMaxEntries->setBuddy(HistoryMaxEntries);
  lbHistoryMaxTextMB->setBuddy(HistoryMaxTextMB);
  grid->addWidget(HistoryKeep, 0, 0, 1, 2);
  grid->addWidget(HistoryKeepReplies, 0, 2, 1, 2);
  grid->addWidget(lbHistoryMaxEntries, 1, 0);
  grid->addWidget(HistoryMaxEntries, 1, 1);
  grid->addWidget(lbHistoryMaxTextMB, 1, 2);
  grid->addWidget(HistoryMaxTextMB, 1, 3);
  grid->setColumnStretch(4, 1);
  page->addWidget(HistorySettings);
}

// A number field that is empty, not a number or below 0 gives the default.
THistorySettings TMainForm::HistorySettingsOfControls() const {
  THistorySettings s;
  const THistoryLimits defaults;
  auto number = [](const QLineEdit* edit, std::int64_t def) -> std::int64_t {
    // -1 stands for text that is not a number, so it takes the same way as a negative one. 0
    // passes through, as it means no limit.
    const int v = StrToIntDef(S(edit->text()), -1);
    return v < 0 ? def : v;
  };
  s.keep = HistoryKeep->isChecked();
  s.limits.max_entries = number(HistoryMaxEntries, defaults.max_entries);
  // Computed in 64 bits: 3000 MB gives 3,000,000,000 bytes, which a 32-bit int could not hold.
  s.limits.max_text_bytes = number(HistoryMaxTextMB, defaults.max_text_bytes / 1000000) * 1000000;
  s.limits.keep_replies = HistoryKeepReplies->isChecked();
  return s;
}

// ---------------------------------------------------------------------------------------
// Recording

THistoryStore* TMainForm::HistoryStore() {
  // Without a path there is no history, and callers have to be ready for the null pointer.
  if (files_.history.empty()) return nullptr;
  // The limits given here are those of the first use; RecordExchange passes on later changes.
  if (!history_store_) {
    history_store_ =
        std::make_unique<THistoryStore>(files_.history, HistorySettingsOfControls().limits);
  }
  return history_store_.get();
}

// Takes the entry by value and moves it on, while the reply text is shared and read-only, so
// handing it to another thread needs no lock on it.
void TMainForm::RecordExchange(THistoryEntry entry, std::shared_ptr<const std::string> reply) {
  const THistorySettings settings = HistorySettingsOfControls();
  // Tested before HistoryStore is called, so with the history switched off recording does not open
  // a store.
  if (!settings.keep) return;
  THistoryStore* store = HistoryStore();
  if (!store) return;
  // Read from the controls for each exchange, so a change on the Settings page counts from the
  // next recorded one without a restart.
  store->SetLimits(settings.limits);
  if (!settings.limits.keep_replies) {
    // The reply can come in the entry or in the shared text; both are emptied, or it would still
    // reach the store.
    entry.reply.clear();
    reply.reset();
  }
  if (!history_keeper_) {
    // The keeper's thread reaches the window through this queue only: a store that cannot be
    // used (Log, with the reason) and an entry in the store (Finished).
    if (!history_events_)
      history_events_ = std::make_unique<TExchangeQueue>([this] { TakeHistoryEvents(); });
    // Made after the queue, because both callbacks push into it. They run on the keeper's thread,
    // where Qt widgets must not be touched.
    history_keeper_ = std::make_unique<THistoryKeeper>(
        *store,
        [this](const std::string& message) {
          history_events_->Push({TExchangeMessage::TKind::Log, message});
        },
        [this] {
          history_events_->Push({TExchangeMessage::TKind::Finished, {}});
        });
  }
  history_keeper_->Record(std::move(entry), std::move(reply));
}

void TMainForm::TakeHistoryEvents() {
  // FlushHistory calls this even when nothing has been recorded, and then there is no queue yet.
  if (!history_events_) return;
  for (const TExchangeMessage& m : history_events_->Take()) {
    if (m.kind == TExchangeMessage::TKind::Log) {
      HistoryUnavailable(m.text);
    } else {
      // Starting a running timer restarts it, so ten finished entries taken together lead to one
      // refresh.
      history_refresh_timer_->start();
    }
  }
}

// Tells the user without a dialog and without throwing for a failed log, so trouble with the
// history does not stop the exchange it belongs to.
void TMainForm::HistoryUnavailable(const std::string& message) {
  const std::string text = "History not kept: " + message;
  ShowStatus(Q(text));
  try {
    WriteLog(text);
  } catch (const std::exception&) {
    // The status bar has said it.
  }
}

// Does at once what would otherwise wait for the event loop, so that on return the page shows what
// was recorded, or is marked stale when out of view.
void TMainForm::FlushHistory() {
  if (history_keeper_) history_keeper_->Flush();
  // Comes after the flush, so that whatever the keeper reported during it is taken too.
  TakeHistoryEvents();
  // An active timer means a refresh is due; its work is done here and the timer stopped, or the
  // list would be read twice.
  if (history_refresh_timer_->isActive()) {
    history_refresh_timer_->stop();
    if (HistoryPageShown()) {
      RefreshHistory();
    } else {
      history_stale_ = true;
    }
  }
}

// ---------------------------------------------------------------------------------------
// The page

bool TMainForm::HistoryPageShown() const {
  // Both levels of tabs count: the History tab can stay current in Pages while PagesRoot shows
  // something else.
  return PagesRoot->currentWidget() == tabXMLRPC && Pages->currentWidget() == tabHistory;
}

// Reads the list again with the current filter and keeps the chosen entry by its id, since its row
// shifts whenever newer entries come in above it.
void TMainForm::RefreshHistory() {
  history_stale_ = false;
  const std::int64_t shown = history_shown_id_;
  std::vector<THistorySummary> entries;
  QString count;
  THistoryStore* store = HistoryStore();
  // A history never made is an empty one; reading it does not make it.
  if (store && QFileInfo::exists(Q(store->Path()))) {
    try {
      THistoryQuery q;
      q.filter = S(HistoryFilter->text());
      entries = store->List(q);
      count = QString("%1 %2").arg(entries.size()).arg(entries.size() == 1 ? "entry" : "entries");
    } catch (const std::exception& e) {
      // A failed read leaves entries empty, so the list is cleared and the reason stands in place
      // of the count instead of being thrown.
      count = "History not available: " + Q(e.what());
    }
  } else {
    count = "0 entries";
  }
  history_model_->SetEntries(std::move(entries));
  HistoryCountLabel->setText(count);
  // The chosen entry stays chosen while it is listed.
  const int row = history_model_->RowOf(shown);
  if (row >= 0) {
    // The texts of this entry are already on display; without the block, moving the current row
    // would read it from the store again.
    QSignalBlocker block(HistoryList->selectionModel());
    HistoryList->selectionModel()->setCurrentIndex(
        history_model_->index(row, 0),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  } else {
    // The entry was deleted or the filter no longer matches it, so its texts go and
    // history_shown_id_ becomes 0.
    ShowHistoryEntry(nullptr);
  }
}

void TMainForm::HistoryFilterChange() {
  RefreshHistory();
}

// Sets the whole lower part of the page from one entry, or empties it for a null pointer. The
// pointer is used during the call and not kept; only the id is remembered.
void TMainForm::ShowHistoryEntry(const THistoryEntry* e) {
  history_shown_id_ = e ? e->id : 0;
  auto show = [](QLabel* label, TTextView* view, const char* caption, const std::string* text,
                 bool kept) {
    // Cleared first in every case, so no text of the entry shown before remains. A null text
    // leaves the bare caption, a text not kept gives "Request (not kept)", and a kept one is
    // shown.
    view->clear();
    if (!text) {
      label->setText(caption);
      return;
    }
    label->setText(kept ? QString(caption) : QString(caption) + " (not kept)");
    if (kept) view->setPlainText(AsLines(*text));
  };
  show(lbHistoryRequest, HistoryRequest, "Request", e ? &e->request : nullptr,
       e && e->request_kept);
  // Only a reply that came has a text.
  const bool replied =
      e && (e->outcome == THistoryOutcome::Reply || e->outcome == THistoryOutcome::Fault);
  show(lbHistoryReply, HistoryReply, "Reply", replied ? &e->reply : nullptr,
       replied && e->reply_kept);
  // The colour is set both ways on each call: after a red fault, the next entry has to get the
  // application's normal colour back.
  QPalette pal = HistoryReply->palette();
  pal.setColor(QPalette::Text, e && e->outcome == THistoryOutcome::Fault
                                   ? QColor(Qt::red)
                                   : QApplication::palette().color(QPalette::WindowText));
  HistoryReply->setPalette(pal);
  const bool chosen = e != nullptr;
  // Running again and saving need the request text; deleting needs just the entry.
  HistoryRunAgainBtn->setEnabled(chosen && e->request_kept);
  HistorySaveRequestBtn->setEnabled(chosen && e->request_kept);
  HistoryDeleteBtn->setEnabled(chosen);
}

// The table holds summaries, so the full texts are read from the store by id. The result is empty
// without a current row or a store, and callers also allow for an entry that can no longer be
// found.
std::optional<THistoryEntry> TMainForm::SelectedHistoryEntry() {
  const QModelIndex current = HistoryList->selectionModel()->currentIndex();
  THistoryStore* store = HistoryStore();
  if (!current.isValid() || !store) return std::nullopt;
  return store->Get(history_model_->Entry(current.row()).id);
}

void TMainForm::HistoryListSelect() {
  std::optional<THistoryEntry> e = SelectedHistoryEntry();
  // An entry that can no longer be found empties the texts instead of leaving the previous ones
  // beside a new row.
  ShowHistoryEntry(e ? &*e : nullptr);
}

void TMainForm::HistoryRunAgainClick() {
  std::optional<THistoryEntry> e = SelectedHistoryEntry();
  if (!e) return;
  // The button is disabled for such an entry; this check holds however the command is reached.
  if (!e->request_kept) throw Exception("The request of this exchange was not kept");
  // Every field is set, an empty socket path included, so that no value from the last use
  // redirects the request.
  host->setText(Q(e->host));
  port->setText(QString::number(e->port));
  uri->setText(Q(e->uri));
  UnixSocket->setText(Q(e->unix_socket));
  SetRequestText(e->request);
  RequestInfoLabel->setText(Q(e->method));
  Pages->setCurrentWidget(tabRequest);
  // Comes last, once fields and text are in place. It takes the same way as the user's own click,
  // and Qt ignores a click on a disabled button.
  ExecuteRequestBtn->click();
}

void TMainForm::HistorySaveRequestClick() {
  std::optional<THistoryEntry> e = SelectedHistoryEntry();
  if (!e) return;
  if (!e->request_kept) throw Exception("The request of this exchange was not kept");
  const QString file =
      desktop_.SaveFileName(this, kSaveFilter, "xml", directory_, RequestFileName(e->method));
  // An empty name means that no file was chosen, which is not an error.
  if (file.isEmpty()) return;
  // Written whole or not at all: a file that was there stays as it was on a failure.
  QSaveFile out(file);
  // The tests run in this order and stop at the first failure: a request of 1200 bytes has to
  // report 1200 written before commit puts the new file in place. Without the commit, QSaveFile
  // discards what it wrote.
  if (!out.open(QIODevice::WriteOnly) ||
      out.write(e->request.data(), static_cast<qint64>(e->request.size())) !=
          static_cast<qint64>(e->request.size()) ||
      !out.commit()) {
    throw EInOutError("Cannot write \"" + S(file) + "\": " + S(out.errorString()));
  }
  // The file list shows directory_, so a file saved elsewhere does not change it.
  if (QFileInfo(file).absolutePath() == directory_) FillFileList();
}

void TMainForm::HistoryDeleteClick() {
  const QModelIndex current = HistoryList->selectionModel()->currentIndex();
  THistoryStore* store = HistoryStore();
  if (!current.isValid() || !store) return;
  // Copied now, because the refresh resets the model and makes the index invalid.
  const int row = current.row();
  store->Delete(history_model_->Entry(row).id);
  // The next entry (the one below, or else the one above) becomes the chosen one.
  history_shown_id_ = 0;
  // With the id set to 0 the refresh finds nothing to keep and empties the texts. The signal is
  // not blocked for the move below, so that HistoryListSelect loads the new entry.
  RefreshHistory();
  const int count = history_model_->rowCount();
  // With five rows, deleting row 1 chooses row 1 again, formerly row 2; deleting the last, row 4,
  // gives min(4, 3) = 3. An empty list leaves nothing chosen.
  if (count > 0)
    HistoryList->selectionModel()->setCurrentIndex(
        history_model_->index(std::min(row, count - 1), 0),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void TMainForm::HistoryClearClick() {
  THistoryStore* store = HistoryStore();
  // With no file there is nothing to remove, so the user is not asked.
  if (!store || !QFileInfo::exists(Q(store->Path()))) return;
  if (!desktop_.Ask(this, app_title_,
                    "Remove every exchange from the history? This cannot be undone."))
    return;
  store->Clear();
  // The list comes back empty, so the refresh also clears the texts and disables the commands for
  // one entry.
  RefreshHistory();
}

}  // namespace brevandt

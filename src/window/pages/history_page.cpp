// The History page: its controls, recording through the keeper, and its commands.
#include "window/pages/history_page.h"

#include <QApplication>
#include <QFileInfo>
#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QSplitter>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "history/history_keeper.h"
#include "mock/history_export.h"
#include "util/activitylog.h"
#include "util/errors.h"
#include "window/exchange/exchange_queue.h"
#include "window/pages/history_model.h"
#include "window/widgets/desktop.h"
#include "window/widgets/flow_layout.h"
#include "window/widgets/textview.h"

namespace brevandt {

namespace {

constexpr const char* kSaveFilter = "XML-RPC Request file(*.xml)|*.xml|All files(*.*)|*.*";
// A file name made of the method name: letters, digits, ".", "-" and "_" kept, anything
// else "_".
QString RequestFileName(const std::string& method) {
  QString name;
  for (char c : method) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '-' || c == '_';
    name += ok ? QChar(c) : QChar('_');
  }
  if (name.isEmpty() || name.startsWith('.')) name.prepend("request");
  return name + ".xml";
}

}  // namespace

// The widths the list's columns are made of, in one font. A time and a duration are written
// in a fixed form, so their widest text is known from the font's widest digit; the text of a
// method or a host is measured once and then looked up. Laying out text is what costs, and a
// listing seldom brings a text not seen before.
class THistoryColumnWidths {
 public:
  explicit THistoryColumnWidths(const QTableView& list)
      : font_(list.font()), style_(list.style()), metrics_(list.fontMetrics()) {
    // What a cell adds to its text: the style's margins on both sides, and a little air.
    margins_ =
        2 * (list.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &list) + 1) + 8;
    widest_name_ = 40 * metrics_.averageCharWidth();
    int widest = -1;
    for (char16_t d = u'0'; d <= u'9'; ++d) {
      const int w = metrics_.horizontalAdvance(QChar(d));
      if (w > widest) {
        widest = w;
        widest_digit_ = QChar(d);
      }
    }
    for (int c = 0; c < THistoryModel::kColumns; ++c)
      header_[c] = list.horizontalHeader()->sectionSizeHint(c);
    time_ = Fit(Q(LogTimestamp(std::chrono::system_clock::now())));
  }

  // Whether these are the widths of `list` as it is now: its font and style the same.
  bool Measures(const QTableView& list) const {
    return list.style() == style_ && list.font() == font_;
  }
  int Header(int column) const { return header_[column]; }
  int Time() const { return time_; }
  // A duration of the most digits `longest` has: "NNN ms".
  int Duration(std::int64_t longest) {
    int digits = 1;
    for (std::int64_t v = longest; v >= 10; v /= 10) ++digits;
    int& width = duration_[std::min(digits, kMaxDigits) - 1];
    if (width == 0) width = Fit(QString(digits, QChar('0')) + " ms");
    return width;
  }
  // A method's or a host's text, at most forty characters wide (there is room left for the
  // outcome however long the name).
  int Name(const QString& text) {
    auto it = names_.constFind(text);
    if (it != names_.constEnd()) return *it;
    // Every name in a long history, measured once, would be a lot of memory to hold.
    if (names_.size() >= kMaxNames) names_.clear();
    const int width = std::min(metrics_.horizontalAdvance(text) + margins_, widest_name_);
    names_.insert(text, width);
    return width;
  }

 private:
  static constexpr int kMaxDigits = 20;
  static constexpr qsizetype kMaxNames = 4096;

  // The width of `text` with every digit the widest one.
  int Fit(QString text) const {
    for (QChar& c : text)
      if (c.isDigit()) c = widest_digit_;
    return metrics_.horizontalAdvance(text) + margins_;
  }

  const QFont font_;
  const QStyle* const style_;
  const QFontMetrics metrics_;
  int margins_ = 0;
  int widest_name_ = 0;
  QChar widest_digit_ = QChar('0');
  int header_[THistoryModel::kColumns] = {};
  int time_ = 0;
  int duration_[kMaxDigits] = {};
  QHash<QString, int> names_;
};

THistoryPage::THistoryPage(std::string file, TDesktop& desktop,
                           std::function<THistorySettings()> settings, TGuard guard,
                           QWidget* parent)
    : QWidget(parent),
      file_(std::move(file)),
      desktop_(desktop),
      settings_(std::move(settings)),
      guard_(std::move(guard)) {
  setObjectName("tabHistory");
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(2, 2, 2, 2);
  page->setSpacing(2);

  auto* filter_row = new TFlowLayout(nullptr, 4);
  filter_ = Named(new QLineEdit(this), "HistoryFilter",
                  "Show only the exchanges whose method, host, request or reply "
                  "contains this text.");
  filter_->setPlaceholderText("Filter: method, host or text");
  filter_->setClearButtonEnabled(true);
  count_ = MakeLabel("HistoryCountLabel", "", this);
  count_->setTextFormat(Qt::PlainText);
  filter_row->addWidget(filter_);
  filter_row->addWidget(count_);
  page->addLayout(filter_row);

  auto* command_row = new TFlowLayout(nullptr, 2);
  run_again_ = Named(new QPushButton("&Run again", this), "HistoryRunAgainBtn",
                     "Put the exchange's host, port, URI and request back and execute it again.");
  save_request_ = Named(new QPushButton("&Save request as...", this), "HistorySaveRequestBtn",
                        "Save the exchange's request as a file.");
  export_ = Named(new QPushButton("&Export as recordings...", this), "HistoryExportBtn",
                  "Write the chosen exchanges (Ctrl+click or Shift+click chooses several) into "
                  "a folder of recordings, which the mock server plays back.");
  delete_ = Named(new QPushButton("&Delete", this), "HistoryDeleteBtn",
                  "Remove the exchange from the history.");
  clear_ = Named(new QPushButton("C&lear all...", this), "HistoryClearBtn",
                 "Remove every exchange from the history.");
  for (QPushButton* b : {run_again_, save_request_, export_, delete_, clear_}) {
    b->setAutoDefault(false);
    command_row->addWidget(b);
  }
  page->addLayout(command_row);

  model_ = new THistoryModel(this);
  list_ = Named(new QTableView(this), "HistoryList",
                "The window's exchanges, newest first. Del removes the chosen one.");
  list_->setModel(model_);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  // Several may be chosen for an export; the other commands take the current one.
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setWordWrap(false);
  list_->setShowGrid(false);
  list_->setAlternatingRowColors(true);
  list_->verticalHeader()->hide();
  // Fixed row heights; the columns fit the rows of the first page (SizeColumns), so nothing
  // measures ten thousand rows. The outcome, the longest text, takes the width left.
  list_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  list_->verticalHeader()->setDefaultSectionSize(list_->fontMetrics().height() + 4);
  QHeaderView* columns = list_->horizontalHeader();
  columns->setSectionResizeMode(QHeaderView::Interactive);
  columns->setSectionResizeMode(THistoryModel::kOutcome, QHeaderView::Stretch);
  columns->setStretchLastSection(false);
  columns->setHighlightSections(false);
  // A column the user has sized keeps its width.
  connect(columns, &QHeaderView::sectionResized, this, [this](int column) {
    if (!sizing_columns_) user_sized_.insert(column);
  });
  SizeColumns();

  auto text_part = [](const char* label_name, const char* caption, QLabel*& label,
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
  splitter_ = Named(new QSplitter(Qt::Vertical, this), "HistorySplitter");
  splitter_->setHandleWidth(3);
  splitter_->setChildrenCollapsible(false);
  splitter_->addWidget(list_);
  splitter_->addWidget(
      text_part("lbHistoryRequest", "Request", request_label_, "HistoryRequest", request_));
  splitter_->addWidget(text_part("lbHistoryReply", "Reply", reply_label_, "HistoryReply", reply_));
  splitter_->setSizes({160, 100, 100});
  page->addWidget(splitter_, 1);

  // Typing in the filter applies it once the keys typed so far have been handled.
  filter_timer_ = new QTimer(this);
  filter_timer_->setSingleShot(true);
  filter_timer_->setInterval(0);
  connect(filter_, &QLineEdit::textChanged, filter_timer_, qOverload<>(&QTimer::start));
  connect(filter_timer_, &QTimer::timeout, this, [this] { Refresh(); });
  connect(filter_, &QLineEdit::returnPressed, this, [this] {
    filter_timer_->stop();
    Refresh();
  });
  // What the window records shows once it is in the store; many at once show together.
  refresh_timer_ = new QTimer(this);
  refresh_timer_->setSingleShot(true);
  refresh_timer_->setInterval(0);
  connect(refresh_timer_, &QTimer::timeout, this, [this] {
    if (in_view_) {
      Refresh();
    } else {
      stale_ = true;
    }
  });
  connect(list_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this] { guard_([this] { ListSelect(); }); });
  OnKeys(list_, {Qt::Key_Delete}, [this] { guard_([this] { DeleteClick(); }); });
  // Enter runs the chosen exchange again, as the button does.
  OnKeys(list_, {Qt::Key_Return, Qt::Key_Enter}, [this] {
    if (run_again_->isEnabled()) run_again_->click();
  });
  connect(run_again_, &QPushButton::clicked, this, [this] {
    if (!lock_.Locked()) emit RunAgainWanted();
  });
  connect(save_request_, &QPushButton::clicked, this,
          [this] { guard_([this] { SaveRequestClick(); }); });
  connect(export_, &QPushButton::clicked, this, [this] { guard_([this] { ExportClick(); }); });
  connect(delete_, &QPushButton::clicked, this, [this] { guard_([this] { DeleteClick(); }); });
  connect(clear_, &QPushButton::clicked, this, [this] { guard_([this] { ClearClick(); }); });
  ShowEntry(nullptr);
}

THistoryPage::~THistoryPage() = default;

// ---------------------------------------------------------------------------------------
// Recording

THistoryStore* THistoryPage::Store() {
  if (file_.empty()) return nullptr;
  if (!store_) store_ = std::make_unique<THistoryStore>(file_, settings_().limits);
  return store_.get();
}

void THistoryPage::RecordExchange(THistoryEntry entry, std::shared_ptr<const std::string> reply) {
  const THistorySettings settings = settings_();
  if (!settings.keep) return;
  THistoryStore* store = Store();
  if (!store) return;
  store->SetLimits(settings.limits);
  if (!settings.limits.keep_replies) {
    entry.reply.clear();
    reply.reset();
  }
  if (!keeper_) {
    // The keeper's thread reaches the window through this queue only: a store that cannot be
    // used (Log, with the reason) and an entry in the store (Finished).
    if (!events_) events_ = std::make_unique<TExchangeQueue>([this] { TakeEvents(); });
    keeper_ = std::make_unique<THistoryKeeper>(
        *store,
        [this](const std::string& message) {
          events_->Push({TExchangeMessage::TKind::Log, message});
        },
        [this] {
          events_->Push({TExchangeMessage::TKind::Finished, {}});
        });
  }
  keeper_->Record(std::move(entry), std::move(reply));
}

void THistoryPage::TakeEvents() {
  if (!events_) return;
  for (const TExchangeMessage& m : events_->Take()) {
    if (m.kind == TExchangeMessage::TKind::Log) {
      emit Unavailable(Q("History not kept: " + m.text));
    } else {
      refresh_timer_->start();
    }
  }
}

void THistoryPage::Flush() {
  if (keeper_) keeper_->Flush();
  TakeEvents();
  if (refresh_timer_->isActive()) {
    refresh_timer_->stop();
    if (in_view_) {
      Refresh();
    } else {
      stale_ = true;
    }
  }
}

// ---------------------------------------------------------------------------------------
// The page

void THistoryPage::SetInView(bool in_view) {
  const bool came = in_view && !in_view_;
  in_view_ = in_view;
  if (came) Refresh();
}

void THistoryPage::Refresh() {
  stale_ = false;
  const std::int64_t shown = shown_id_;
  QString count;
  THistoryStore* store = Store();
  // A history never made is an empty one; reading it does not make it.
  if (store && QFileInfo::exists(Q(store->Path()))) {
    try {
      const std::int64_t n = model_->SetQuery(store, S(filter_->text()));
      count = QString("%1 %2").arg(n).arg(n == 1 ? "entry" : "entries");
    } catch (const std::exception& e) {
      count = "History not available: " + Q(e.what());
    }
  } else {
    model_->Clear();
    count = "0 entries";
  }
  count_->setText(count);
  SizeColumns();
  // The chosen entry stays chosen while it is listed.
  const int row = model_->RowOf(shown);
  if (row >= 0) {
    QSignalBlocker block(list_->selectionModel());
    list_->selectionModel()->setCurrentIndex(
        model_->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  } else {
    ShowEntry(nullptr);
  }
}

void THistoryPage::SizeColumns() {
  if (!widths_ || !widths_->Measures(*list_))
    widths_ = std::make_unique<THistoryColumnWidths>(*list_);
  THistoryColumnWidths& widths = *widths_;
  const int rows = std::min(model_->rowCount(), THistoryModel::kPage);
  QHeaderView* columns = list_->horizontalHeader();
  sizing_columns_ = true;
  for (int c = 0; c < THistoryModel::kColumns; ++c) {
    if (c == THistoryModel::kOutcome || user_sized_.count(c)) continue;
    int width = widths.Header(c);
    switch (c) {
      case THistoryModel::kTime:
        // A time is as wide as any other; before there is one, as wide as the widest.
        width = std::max(width, widths.Time());
        break;
      case THistoryModel::kDuration: {
        std::int64_t longest = 0;
        for (int row = 0; row < rows; ++row)
          longest = std::max<std::int64_t>(longest, model_->Entry(row).duration.count());
        width = std::max(width, widths.Duration(longest));
        break;
      }
      default:
        for (int row = 0; row < rows; ++row)
          width = std::max(width, widths.Name(model_->index(row, c).data().toString()));
    }
    if (columns->sectionSize(c) != width) columns->resizeSection(c, width);
  }
  sizing_columns_ = false;
}

void THistoryPage::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  // Once the list has the new font too.
  if (e->type() == QEvent::FontChange)
    QTimer::singleShot(0, this, [this] {
      list_->verticalHeader()->setDefaultSectionSize(list_->fontMetrics().height() + 4);
      SizeColumns();
    });
}

void THistoryPage::ShowEntry(const THistoryEntry* e) {
  shown_id_ = e ? e->id : 0;
  auto show = [](QLabel* label, TTextView* view, const char* caption, const std::string* text,
                 bool kept) {
    view->clear();
    if (!text) {
      label->setText(caption);
      return;
    }
    label->setText(kept ? QString(caption) : QString(caption) + " (not kept)");
    if (kept) view->setPlainText(AsLines(*text));
  };
  show(request_label_, request_, "Request", e ? &e->request : nullptr, e && e->request_kept);
  // Only a reply that came has a text.
  const bool replied =
      e && (e->outcome == THistoryOutcome::Reply || e->outcome == THistoryOutcome::Fault);
  show(reply_label_, reply_, "Reply", replied ? &e->reply : nullptr, replied && e->reply_kept);
  QPalette pal = reply_->palette();
  pal.setColor(QPalette::Text, e && e->outcome == THistoryOutcome::Fault
                                   ? QColor(Qt::red)
                                   : QApplication::palette().color(QPalette::WindowText));
  reply_->setPalette(pal);
  const bool chosen = e != nullptr;
  run_again_->setEnabled(chosen && e->request_kept);
  save_request_->setEnabled(chosen && e->request_kept);
  delete_->setEnabled(chosen);
  export_->setEnabled(chosen);
}

std::optional<THistoryEntry> THistoryPage::SelectedEntry() {
  const QModelIndex current = list_->selectionModel()->currentIndex();
  THistoryStore* store = Store();
  if (!current.isValid() || !store) return std::nullopt;
  return store->Get(model_->Entry(current.row()).id);
}

void THistoryPage::ListSelect() {
  std::optional<THistoryEntry> e = SelectedEntry();
  ShowEntry(e ? &*e : nullptr);
}

std::optional<THistoryEntry> THistoryPage::EntryToRunAgain() {
  std::optional<THistoryEntry> e = SelectedEntry();
  if (e && !e->request_kept) throw Exception("The request of this exchange was not kept");
  return e;
}

void THistoryPage::ExportClick() {
  THistoryStore* store = Store();
  QModelIndexList rows = list_->selectionModel()->selectedRows();
  if (!store || rows.isEmpty()) {
    desktop_.Beep();
    return;
  }
  // Oldest first, as they were made: the order in which a replay answers them in turn.
  std::sort(rows.begin(), rows.end(),
            [](const QModelIndex& a, const QModelIndex& b) { return a.row() > b.row(); });
  std::vector<std::int64_t> ids;
  for (const QModelIndex& row : rows) ids.push_back(model_->Entry(row.row()).id);
  const QString folder = desktop_.ChooseFolder(
      this, "Export as recordings: choose the recordings folder", request_folder_);
  if (folder.isEmpty()) return;
  const mock::TExportResult r = mock::ExportHistoryEntries(*store, ids, S(folder));
  QString text = QString::number(r.exported) + (r.exported == 1 ? " exchange" : " exchanges") +
                 " written to " + folder + ".";
  for (const std::string& line : r.skipped) text += "\n" + Q(line);
  desktop_.ShowMessage(this, "Export as recordings", text);
  if (r.exported > 0) emit Exported(folder);
}

void THistoryPage::SaveRequestClick() {
  std::optional<THistoryEntry> e = SelectedEntry();
  if (!e) return;
  if (!e->request_kept) throw Exception("The request of this exchange was not kept");
  const QString file =
      desktop_.SaveFileName(this, kSaveFilter, "xml", request_folder_, RequestFileName(e->method));
  if (file.isEmpty()) return;
  // Written whole or not at all: a file that was there stays as it was on a failure.
  QSaveFile out(file);
  if (!out.open(QIODevice::WriteOnly) ||
      out.write(e->request.data(), static_cast<qint64>(e->request.size())) !=
          static_cast<qint64>(e->request.size()) ||
      !out.commit()) {
    throw EInOutError("Cannot write \"" + S(file) + "\": " + S(out.errorString()));
  }
  emit RequestSaved(file);
}

void THistoryPage::DeleteClick() {
  const QModelIndex current = list_->selectionModel()->currentIndex();
  THistoryStore* store = Store();
  if (!current.isValid() || !store) return;
  const int row = current.row();
  store->Delete(model_->Entry(row).id);
  // The next entry (the one below, or else the one above) becomes the chosen one.
  shown_id_ = 0;
  Refresh();
  const int count = model_->rowCount();
  if (count > 0)
    list_->selectionModel()->setCurrentIndex(
        model_->index(std::min(row, count - 1), 0),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void THistoryPage::ClearClick() {
  THistoryStore* store = Store();
  if (!store || !QFileInfo::exists(Q(store->Path()))) return;
  if (!desktop_.Ask(this, window()->windowTitle(),
                    "Remove every exchange from the history? This cannot be undone."))
    return;
  store->Clear();
  Refresh();
}

void THistoryPage::ShowWork(const QObject* starter) {
  lock_.Lock({run_again_}, starter);
}

void THistoryPage::ShowWorkEnded() {
  lock_.Unlock();
}

}  // namespace brevandt

#pragma once
// The History page: every exchange the window (or a command line beside it) has made, found
// by a filter, with its request and reply; run again, saved as a request file, deleted.
// The page records the window's exchanges through the history keeper's thread and shows
// them once they are in the store.
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "history/history.h"
#include "window/widgets/command_lock.h"
#include "window/widgets/controls.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QSplitter;
class QTableView;
class QTimer;

namespace brevandt {

class TDesktop;
class TExchangeQueue;
class THistoryColumnWidths;
class THistoryKeeper;
class THistoryModel;
class TTextView;

class THistoryPage : public QWidget {
  Q_OBJECT

 public:
  // `file`: the store's file (empty: the program keeps no history). `settings` gives the
  // history's settings as they stand; `guard` runs a command so that a failure is shown.
  THistoryPage(std::string file, TDesktop& desktop, std::function<THistorySettings()> settings,
               TGuard guard, QWidget* parent = nullptr);
  ~THistoryPage() override;

  // Records an exchange when the history is kept, without waiting for the store; never
  // raises. `reply`, when given, is the reply text, shared (entry.reply stays empty).
  void RecordExchange(THistoryEntry entry, std::shared_ptr<const std::string> reply = {});
  // Waits until the exchanges given to RecordExchange are in the store (or refused) and the
  // page shows them.
  void Flush();
  // Whether the page is in view: coming into view, it reads the store again (a command
  // line may have recorded meanwhile).
  void SetInView(bool in_view);
  // Where "Save request as..." starts.
  void SetRequestFolder(const QString& folder) { request_folder_ = folder; }
  // The chosen entry, to run again; nothing when none is chosen; raises when its request
  // was not kept.
  std::optional<THistoryEntry> EntryToRunAgain();
  // While background work runs, Run again waits.
  void ShowWork(const QObject* starter);
  void ShowWorkEnded();

 signals:
  // A store that cannot be used, once until it works again: "History not kept: ...".
  void Unavailable(const QString& text);
  // "Save request as..." wrote this file.
  void RequestSaved(const QString& file);
  // Run again: the chosen entry is to be executed again.
  void RunAgainWanted();
  // "Export as recordings..." wrote the chosen exchanges into this recordings folder.
  void Exported(const QString& folder);

 private:
  THistoryStore* Store();
  void Refresh();
  // Fits the columns to the rows of the first page, but those the user has sized.
  void SizeColumns();
  void changeEvent(QEvent* e) override;
  void ShowEntry(const THistoryEntry* entry);
  std::optional<THistoryEntry> SelectedEntry();
  void ListSelect();
  void SaveRequestClick();
  void ExportClick();
  void DeleteClick();
  void ClearClick();
  void TakeEvents();

  const std::string file_;
  TDesktop& desktop_;
  std::function<THistorySettings()> settings_;
  TGuard guard_;
  QString request_folder_;

  QLineEdit* filter_;
  QLabel* count_;
  QPushButton *run_again_, *save_request_, *export_, *delete_, *clear_;
  TCommandLock lock_;
  QSplitter* splitter_;
  QTableView* list_;
  QLabel *request_label_, *reply_label_;
  TTextView *request_, *reply_;
  THistoryModel* model_;
  QTimer* filter_timer_;
  QTimer* refresh_timer_;

  // The keeper goes before the store it writes into.
  std::unique_ptr<THistoryStore> store_;
  std::unique_ptr<TExchangeQueue> events_;  // from the keeper's thread
  std::unique_ptr<THistoryKeeper> keeper_;
  std::set<int> user_sized_;  // columns the user has sized
  // The measures the columns are sized by, in the list's font and style.
  std::unique_ptr<THistoryColumnWidths> widths_;
  bool sizing_columns_ = false;
  bool in_view_ = false;
  bool stale_ = true;
  std::int64_t shown_id_ = 0;
};

}  // namespace brevandt

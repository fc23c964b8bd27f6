#pragma once
// The Request page: the file browser of request files above the request text, the Execute
// row (the method name of the file loaded, Copy as, the parameters button) and the parameters
// editor below the text, shown on demand. The text gets colours, a check that reports where
// it cannot be read, and completion. The page holds the controls and the file commands, and
// asks for Execute (ExecuteWanted), which is an exchange.
#include <QIcon>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <string>

#include "window/widgets/command_lock.h"
#include "window/widgets/controls.h"
#include "xmlrpc/value_writer.h"

class QAbstractButton;
class QAction;
class QComboBox;
class QFileSystemWatcher;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QToolButton;

#include "window/widgets/setting_rows.h"

namespace brevandt {

class TDesktop;
class TParamsEditor;
class TRequestEditorHelp;

class TRequestPage : public QWidget {
  Q_OBJECT

 public:
  // How a request file is read into the text: the XML parser's two switches.
  struct TReadOptions {
    bool utf8_to_wide = false;
    bool remove_white_space = false;
  };

  TRequestPage(TDesktop& desktop, TGuard guard, std::function<TReadOptions()> read_options,
               QWidget* parent = nullptr);

  // The request text as the memo holds it, each line ended by CR LF.
  std::string RequestText() const;
  // Replaces the text in one edit that Ctrl+Z takes back.
  void SetRequestText(const std::string& text);
  // Starts afresh with `text`: nothing to undo, no method name shown, Execute disabled until
  // the first edit.
  void ResetRequestText(const std::string& text);
  void FocusRequest();
  // The label beside Execute: the method name of the request loaded.
  void SetRequestInfo(const QString& text);

  // Asks for Execute as pressing its button would, when the button could be pressed.
  void AskToExecute();
  // While background work runs, Execute is held (it reads "Cancel" when it started the
  // work, and is disabled otherwise) and a file's double-click loads without executing;
  // once the work has ended, Execute follows the text again.
  void ShowWork(const QObject* starter);
  void ShowWorkEnded();
  // The page's rows of the settings file.
  TSettingRows SettingRows();
  // Ends the edit in progress in the parameters editor, as leaving its cell would.
  void FinishEditing();
  // The first parameter cell that does not read as its type; empty when none.
  QString InvalidCell() const;

  // Shows or hides the parameters editor below the request text.
  void ShowParamsEditor(bool shown);
  bool ParamsEditorShown() const;
  // How New request and the parameters editor write a call.
  void SetDialect(const xmlrpc::Dialect& dialect);
  // The names completion offers inside <methodName>.
  void SetMethodNames(const QStringList& names);
  // The file browser's height above the request text, as the settings keep it.
  int BrowserHeight() const { return browser_height_; }
  void SetBrowserHeight(int height);

  // ---- The file browser
  void DirectoryListBoxChange();
  void DriveComboBoxChange();
  void FilterComboBoxChange();
  // Loads the chosen file: its request in display form, its method name beside Execute.
  void FileListBoxClick();
  // Loads the chosen file and executes it when it is a proper request.
  void FileListBoxDblClick();
  // Moves the directory list to `dir`; raises when it cannot be entered.
  void SetDirectory(const QString& dir);
  QString Directory() const { return directory_; }
  // The file list's mask as its filter entry gives it ("*.xml" or "*.*").
  QString FileMask() const { return file_mask_; }
  // Lists the folder's files again (a file was written into it).
  void FileWritten(const QString& file);

  // ---- The environment: NAME.env.yaml files of the request folder, whose variables
  // {{name}} takes; none chosen, texts go as they are.
  // The chosen file's path; empty for none.
  QString EnvironmentFile() const;
  // Chooses the file when the folder has it; none otherwise.
  void SetEnvironmentFile(const QString& file);
  // The variables captured from replies beside the environment; hidden when none.
  void ShowCaptured(const QStringList& names);
  // The request file the text came from or was last saved to; empty when none.
  QString RequestFile() const { return request_file_; }

  // ---- The file commands
  // Loads a file the user chooses, unchanged; false when the user chose none.
  bool OpenRequestFileExecute();
  // Saves the text as it stands: to the file it came from (or was last saved to), else to a
  // file the user names.
  void SaveRequestExecute();
  void SaveRequestAsExecute();
  // The text was just read from `file`, or written to it: it is not edited since, and a save
  // writes its lines ended as the file's were (`bytes`: the file as read).
  void TakeFile(const QString& file, const std::string& bytes);

 signals:
  void DirectoryChanged(const QString& dir);
  // Execute, from `control` (its button).
  void ExecuteWanted(QObject* control);
  // Execute's button, reading "Cancel", was pressed.
  void CancelWanted();
  // "Copy as curl" (false) or "Copy as Python" (true) was chosen.
  void CopyAsWanted(bool python);
  // "Add as step...": the last request executed and its reply into a scenario.
  void AddAsStepWanted();
  // The captured variables are to be forgotten.
  void ForgetCapturedWanted();
  // A notice for the status bar ("Saved FILE").
  void Status(const QString& text);

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void RequestChange();
  // Where the text cannot be read ("Line 3, column 7: ..."); empty once it reads.
  void ShowProblem(const QString& text);
  QWidget* BuildBrowser();
  void FillFileList();
  void FillDirectoryList();
  void FillDrives();
  void FillEnvironments();
  void WriteRequestFile(const QString& file);

  TDesktop& desktop_;
  TGuard guard_;
  std::function<TReadOptions()> read_options_;
  QString directory_;
  QString request_file_;  // the file the text came from or was last saved to
  // How that file ends its lines ("\n" or "\r\n"); a save keeps it.
  std::string file_line_end_ = "\r\n";
  QString file_mask_ = "*.xml";
  static constexpr int kBrowserHeight = 106;  // as built
  int browser_height_ = kBrowserHeight;
  // The split's height as of the last moment it was at rest: a new height of the browser
  // under another height of the split comes from the window's size, not from the user.
  int split_height_ = -1;
  // The folder shown, so that environment files made or removed there show at once.
  QFileSystemWatcher* folder_watch_ = nullptr;
  bool execute_held_ = false;
  TCommandLock lock_;
  struct {
    QIcon folder, open_folder, file, drive;
  } icons_;

  QWidget* ExplolorPanel;
  QListWidget *DirectoryListBox, *FileListBox;
  QComboBox *DriveComboBox, *FilterComboBox, *EnvironmentBox;
  QWidget* Panel1;
  QPushButton* ExecuteRequestBtn;
  QLabel* RequestInfoLabel;
  QLabel* RequestProblemPanel;
  QPushButton* ParamsBtn;
  QToolButton *CopyAsBtn, *AddAsStepBtn, *CapturedBtn;
  QAction *CopyAsCurl, *CopyAsPython;
  QSplitter *Splitter2, *RequestSplitter;
  QPlainTextEdit* Request;
  TParamsEditor* ParamsEditor;
  TRequestEditorHelp* RequestHelp;
};

// The nine-line request template put into the request text at start-up.
extern const char* const kRequestTemplate;

}  // namespace brevandt

#pragma once
// The main window: a page for XML-RPC work (service, host, port and URI above the
// Introspection, Request and Response pages), a page of settings, the File and Help menus
// and a status bar. Every command runs on the user-interface thread; a server call blocks
// the window for the whole exchange, with the status bar repainted for every notice.
#include <QMainWindow>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "exchange/exchange.h"
#include "http/httpclient.h"
#include "util/apppaths.h"

class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSplitter;
class QStatusBar;
class QTabWidget;
class QToolButton;
class QWidget;

namespace brevandt {

class TDesktop;
class TTextView;
class TIniFile;
class TOpml;
class TOpmlItem;
class TXMLRPCResponse;

class TMainForm : public QMainWindow {
  Q_OBJECT

 public:
  // Creates the window and runs FormCreate. `desktop` must outlive the window.
  TMainForm(const TProgramFiles& files, TDesktop& desktop, QWidget* parent = nullptr);
  // Runs FormDestroy.
  ~TMainForm() override;

  // Operations shared by the pages.
  void ShowStatus(const QString& text);
  void WriteLog(const std::string& text);
  std::string LogFileName() const;
  TCheckedConnection PrepareConnection();
  std::unique_ptr<TXMLRPCResponse> PostRequest(const std::string& request_text);
  void ShowResponseOn(const TXMLRPCResponse& response, QWidget* page);
  void ShowResponse(const TXMLRPCResponse& response);

  // Commands and event handlers.
  void ExecuteRequestBtnClick();
  void RequestChange();
  void ApplicationEvents1Hint(const QString& hint);
  void FontNameListChange();
  void FontSizeChange();
  void ActionExitExecute();

  void listMethodsBtnClick();
  std::string CallMethodHelp(const std::string& name);
  std::string CallMethodSignature(const std::string& name);
  void methodHelpBtnClick();
  void methodSignatureBtnClick();
  void BothBtnClick();
  void MethodNameListDblClick();
  void ClearMetodNamesBtnClick();

  void LoadServiceList(const std::string& file_name);
  void ServiceChange();
  void OpenServiceListFileExecute();

  void DirectoryListBoxChange();
  void DriveComboBoxChange();
  void FilterComboBoxChange();
  void FileListBoxClick();
  void FileListBoxDblClick();
  void OpenRequestFileExecute();
  // Moves the directory list to `dir`; raises when it cannot be entered.
  void SetDirectory(const QString& dir);
  QString Directory() const { return directory_; }

  void OpenURL(const QString& url);
  void ActionAboutExecute();

  // Runs a command so that an escaping failure is shown in the default error box and
  // never crosses the event loop.
  void Guard(const std::function<void()>& command);
  // The default error handler: the message with a period appended unless its last
  // character is at or below ".".
  void HandleException(const std::string& message);

  // The request text as the memo holds it, each line ended by CR LF.
  std::string RequestText() const;
  void SetRequestText(const std::string& text);

  THttpClient& http() { return http_; }
  QString AppTitleText() const { return app_title_; }

  // Controls, named as the layout names them.
  QWidget* ToolTopPanel;
  QToolButton* OpenReqestFileBtn;
  QTabWidget* PagesRoot;
  QWidget* tabXMLRPC;
  QWidget* Panel2;
  QLabel *Label6, *lbHost, *lbPort, *uril;
  QComboBox* Service;
  QToolButton* OpenServiceListFileBtn;
  QLineEdit *host, *port, *uri;
  QTabWidget* Pages;
  QWidget* tabSystem;
  QPushButton* listMethodsBtn;
  QLabel* Label4;
  QGroupBox* Introspects;
  QLabel* Label2;
  QListWidget* MethodNameList;
  QPushButton *BothBtn, *methodHelpBtn, *methodSignatureBtn, *ClearMetodNamesBtn;
  QMenu* PopupMenu1;
  QAction *HelpSignature1, *methodHelp1, *methodSignature1;
  QWidget* tabRequest;
  QWidget* ExplolorPanel;
  QListWidget* DirectoryListBox;
  QListWidget* FileListBox;
  QComboBox* DriveComboBox;
  QComboBox* FilterComboBox;
  QWidget* Panel1;
  QPushButton* ExecuteRequestBtn;
  QLabel* RequestInfoLabel;
  QSplitter* Splitter2;
  QPlainTextEdit* Request;
  QWidget* tabResponse;
  QSplitter* Splitter1;
  QPlainTextEdit* ResponseMsg;
  TTextView* Response;
  QWidget* tabSettings;
  QGroupBox* GroupBox2;
  QLabel *Label3, *Label5;
  QComboBox* FontNameList;
  QComboBox* FontSize;
  QCheckBox* chkBeep;
  QGroupBox* GroupBox3;
  QCheckBox* UTF8ToWideConversion;
  QCheckBox* RemoveXMLWhiteSpace;
  QGroupBox* GroupBox1;
  QCheckBox* ClearMethodNameListByHostChange;
  QGroupBox* DefaultAction;
  QButtonGroup* DefaultActionGroup;
  QGroupBox* ProxyConnectionSetting;
  QLabel *lbProxyHost, *Label1, *lbConnectTimeout, *lbReadTimeout, *lbTotalTimeout;
  QLineEdit *ProxyHost, *ProxyPort, *ConnectTimeout, *ReadTimeout, *TotalTimeout;
  QStatusBar* StatusBar;
  QLabel* StatusPanels[3];

  QAction *OpenRequestFile, *OpenServiceListFile, *ActionExit, *ActionHelp, *ActionXMLRPCSpec,
      *ActionXMLRPCHowTo, *ActionXMLRPCHowToJapan, *ActionXMLRPCIntro, *ActionOrvane, *ActionAbout;
  QAction *OpenItem, *OpenListItem, *ExitItem;

  // The index of the selected DefaultAction entry, -1 when none.
  int DefaultActionIndex() const;
  void SetDefaultActionIndex(int index);
  // The window's font, which every control but the status bar and the menus follows.
  QFont WindowFont() const;
  void SetWindowFont(const QFont& font);

  // The file list's mask ("*.xml" or "*.*").
  QString FileMask() const { return file_mask_; }

  // The entries of the Service list: display text and the item behind it (null for a heading).
  const std::vector<TOpmlItem*>& ServiceItems() const { return service_items_; }
  TOpml* ServiceListDocument() const { return service_list_.get(); }

 protected:
  bool event(QEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void BuildControls();
  void BuildMenus();
  void FormCreate();
  void FormDestroy();
  void ApplyFontToControls();
  void ReadTimeouts();
  void FillFileList();
  void FillDirectoryList();
  void FillDrives();
  template <typename Doc>
  std::unique_ptr<Doc> Introspect(const std::string& request_text);
  // Adds `text` to a memo as one more line (its line breaks show as lines of their own).
  static void AddLine(QPlainTextEdit* memo, const QString& text);
  static void AddLine(TTextView* memo, const QString& text);
  QString HintAt(QWidget* w) const;
  // The chosen method name; false, after telling the user, when none is chosen.
  bool SelectedMethodName(std::string& name);

  TProgramFiles files_;
  TDesktop& desktop_;
  THttpClient http_;
  std::unique_ptr<TIniFile> ini_;
  std::unique_ptr<TOpml> service_list_;
  std::vector<TOpmlItem*> service_items_;
  QString app_title_;
  QString hint_;
  QString directory_;
  QString file_mask_ = "*.xml";
  QFont window_font_;
  int response_msg_height_ = 80;
};

// The nine-line request template put into Request at start-up.
extern const char* const kRequestTemplate;

}  // namespace brevandt

#pragma once
// The main window: a page for XML-RPC work (service, host, port and URI above the
// Introspection, Request, Response and History pages), a page of settings, the File and Help menus
// and a status bar. Every command runs on the user-interface thread; the exchange of a
// server call runs on a thread of its own (server_call.cpp), so the window stays live while
// a server takes its time, and what the command does with the reply runs on the window's
// thread once the exchange has ended.
//
// One class, its members defined in one file per page or concern; the comments below name
// the file that holds each group.
#include <QMainWindow>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QTimer>
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "exchange/exchange.h"
#include "history/history.h"
#include "http/httpclient.h"
#include "util/apppaths.h"
#include "window/exchange/exchange_runner.h"
#include "xmlrpc/value_writer.h"

class QAbstractButton;
class QAction;
class QBoxLayout;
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
class QShortcut;
class QSplitter;
class QStatusBar;
class QTabWidget;
class QTableView;
class QTimer;
class QToolButton;
class QWidget;

namespace brevandt {

namespace xmlrpc {
struct Message;
}

class TDesktop;
class THistoryPage;
class TTextView;
class TParamsEditor;
class TRequestEditorHelp;
class TResponsePage;
class TServicePanel;
class TSystemPage;
class TIniFile;
class TOpml;
class TOpmlItem;
class TXMLRPCResponse;
struct TWindowSetting;

class TMainForm : public QMainWindow {
  Q_OBJECT

 public:
  // Creates the window and runs FormCreate. `desktop` must outlive the window.
  TMainForm(const TProgramFiles& files, TDesktop& desktop, QWidget* parent = nullptr);
  // Runs FormDestroy.
  ~TMainForm() override;

  // ---- The form's life and commands (mainform.cpp)

  // Runs a command so that an escaping failure is shown in the default error box and
  // never crosses the event loop.
  void Guard(const std::function<void()>& command);
  // The default error handler: the message with a period appended unless its last
  // character is at or below ".".
  void HandleException(const std::string& message);
  void ActionExitExecute();
  QString AppTitleText() const { return app_title_; }

  // ---- One call to the server (server_call.cpp)

  void WriteLog(const std::string& text);
  std::string LogFileName() const;
  TCheckedConnection PrepareConnection();
  // Checks the connection fields (raising on a bad one), then posts the request text on a
  // thread of its own and returns. Once the exchange has ended, `then` runs on the window's
  // thread with the reply document or the failure; it does not run when the exchange was
  // cancelled. `command` names it for the history; `starter` is the button that becomes
  // "Cancel" while the command runs. `then` may post again: the command goes on.
  void PostRequest(const std::string& request_text, const char* command, QAbstractButton* starter,
                   TPostThen then);
  // True while a command waits for an exchange.
  bool Busy() const { return runner_->Busy(); }
  // Ends the running exchange at once: the connection is closed, the status bar and the log
  // say so, and the command stops there. Does nothing when none runs.
  void CancelExchange();
  // Every exchange ends here once, with all that is known of it (the history records it).
  void ExchangeFinished(const TExchangeRecord& record);
  // Not to be touched while an exchange runs (Busy).
  THttpClient& http() { return runner_->Client(); }

  // ---- Status bar: notices and hints (status_bar.cpp)

  void ShowStatus(const QString& text);
  void ApplicationEvents1Hint(const QString& hint);

  // ---- Request page (request_page.cpp)

  void ExecuteRequestBtnClick();
  void RequestChange();
  // The request text as the memo holds it, each line ended by CR LF.
  std::string RequestText() const;
  void SetRequestText(const std::string& text);
  // Shows or hides the parameters editor below the request text.
  void ShowParamsEditor(bool shown);
  // Puts the request and the connection fields on the clipboard as a curl command line or a
  // Python script; no password goes with them (copy_as_commands.cpp).
  void CopyAsExecute(bool python);

  // ---- Response page (pages/response_page.h)

  // Both return the text whose packed form is the reply's log line: the display text, or
  // the reply itself (the same once packed).
  // `prepared`, when given, is what the exchange's thread has read of the reply already.
  std::shared_ptr<const std::string> ShowResponseOn(const TXMLRPCResponse& response, QWidget* page,
                                                    TPreparedReply* prepared = nullptr);
  std::shared_ptr<const std::string> ShowResponse(const TXMLRPCResponse& response,
                                                  TPreparedReply* prepared = nullptr);

  // ---- Introspection page (system_commands.cpp)

  void listMethodsBtnClick();
  // Post the request for `name` and give `then` the help text or the signature lines.
  using TTextThen = std::function<void(const std::string&)>;
  void CallMethodHelp(const std::string& name, QAbstractButton* starter, TTextThen then);
  void CallMethodSignature(const std::string& name, QAbstractButton* starter, TTextThen then);
  void methodHelpBtnClick();
  void methodSignatureBtnClick();
  void BothBtnClick();
  void MethodNameListDblClick();
  // Writes a call of the chosen method from its signature into Request (new_request.cpp).
  void NewRequestBtnClick();
  // Writes a call of `name` from its methodSignature reply into Request (new_request.cpp).
  void WriteRequestFromSignature(const std::string& name, const xmlrpc::Message& reply);

  // ---- History page (pages/history_page.h)

  // Records a finished exchange (see THistoryPage::RecordExchange).
  void RecordExchange(THistoryEntry entry, std::shared_ptr<const std::string> reply = {});
  // Puts the chosen entry's connection and request back and executes it.
  void HistoryRunAgainClick();
  // The settings of the history as the Settings page holds them (settings_page.cpp).
  THistorySettings HistorySettingsOfControls() const;

  // ---- Service list and connection fields (pages/service_panel.h)

  // The number of entries in the Service list.
  int ServiceCount() const;
  // Adds the connection as it stands (host, port, URI, socket, dialect, sign-in user; never
  // a password) to the service list under a name the user gives, and chooses it.
  void SaveAsServiceExecute();

  // ---- Request file browser (browser.cpp)

  void DirectoryListBoxChange();
  void DriveComboBoxChange();
  void FilterComboBoxChange();
  void FileListBoxClick();
  void FileListBoxDblClick();
  void OpenRequestFileExecute();
  // Saves the request text as it stands: to the file it came from (or was last saved to),
  // else to a file the user names.
  void SaveRequestExecute();
  void SaveRequestAsExecute();
  // Moves the directory list to `dir`; raises when it cannot be entered.
  void SetDirectory(const QString& dir);
  QString Directory() const { return directory_; }
  // The file list's mask as its filter entry gives it ("*.xml" or "*.*").
  QString FileMask() const { return file_mask_; }

  // ---- Settings page (settings_page.cpp)

  void FontNameListChange();
  void FontSizeChange();
  // The index of the selected DefaultAction entry, -1 when none.
  int DefaultActionIndex() const;
  void SetDefaultActionIndex(int index);
  // The window's font, which every control but the status bar and the menus follows.
  QFont WindowFont() const;
  void SetWindowFont(const QFont& font);

  // ---- HTTPS, sign-in, extra headers and compression (connection_settings.cpp)

  // Applies the settings page's HTTPS, sign-in, header and compression settings to the
  // client; raises, before anything is sent, for a header line the client refuses or a
  // client certificate without its key. Passwords with "Remember" ticked go to (or, when
  // the field is empty, come from) the desktop's secret store.
  void ApplyConnectionSettings();
  // After a server certificate failed the checks: asks whether to trust that certificate
  // for its host and port from now on (a certificate that cannot be trusted that way is
  // reported as any other failure). Declining changes nothing.
  void OfferTrust(const ECertificateError& e);
  // Certificates trusted by fingerprint: "host:port" to a SHA-256 fingerprint.
  const std::map<std::string, std::string>& TrustedCertificates() const {
    return trusted_certificates_;
  }
  // The secret store's key of the server's or the proxy's password: "server:USER@TARGET",
  // "proxy:USER@TARGET" with the target of PasswordTarget; empty without a user name or a
  // target.
  QString SecretKey(bool proxy) const;
  // Where the password would go now: "http://HOST:PORT" or "https://HOST:PORT" of the
  // server the host, port and URI fields name (a URI naming a host of its own wins), or the
  // proxy's "http://HOST:PORT"; empty when the fields name none.
  QString PasswordTarget(bool proxy) const;

  // ---- Menus, web links and the about box (menus.cpp)

  void OpenURL(const QString& url);
  void ActionAboutExecute();

  // ---- Controls, named as the layout names them

  // The frame (mainform.cpp).
  QWidget* ToolTopPanel;
  QToolButton* OpenReqestFileBtn;
  QTabWidget* PagesRoot;
  QWidget* tabXMLRPC;
  QTabWidget* Pages;
  // Service and connection fields.
  TServicePanel* Panel2;
  // Introspection page.
  TSystemPage* tabSystem;
  // Request page (request_page.cpp) and its file browser (browser.cpp).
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
  // The parameters editor (params_editor.cpp) and the button that shows it.
  QPushButton* ParamsBtn;
  QSplitter* RequestSplitter;
  TParamsEditor* ParamsEditor;
  // The request text's colours, check and completion; the check's finding in the status bar.
  TRequestEditorHelp* RequestHelp;
  QLabel* RequestProblemPanel;
  // Copy as curl / Copy as Python: in the request text's context menu and behind CopyAsBtn.
  QToolButton* CopyAsBtn;
  QAction *CopyAsCurl, *CopyAsPython;
  // Response page.
  TResponsePage* tabResponse;
  // History page.
  THistoryPage* tabHistory;
  // Settings page (settings_page.cpp).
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
  QLabel* lbUnixSocket;
  QLineEdit* UnixSocket;
  // The server's dialect for the calls the window writes (New request, the parameters editor).
  QLabel *lbNilStyle, *lbI8Style, *lbRequestCharset;
  QComboBox *NilStyle, *I8Style, *RequestCharset;
  xmlrpc::Dialect RequestDialect() const;
  // Sets the three from a service entry's attributes (nil, i8, charset); absent: the default.
  void SetRequestDialect(const std::string& nil, const std::string& i8, const std::string& charset);
  QGroupBox* HistorySettings;
  QCheckBox *HistoryKeep, *HistoryKeepReplies;
  QLabel *lbHistoryMaxEntries, *lbHistoryMaxTextMB;
  QLineEdit *HistoryMaxEntries, *HistoryMaxTextMB;
  // HTTPS, sign-in and the request's extras (connection_settings.cpp).
  QGroupBox* HttpsSetting;
  QCheckBox* VerifyCertificates;
  QLabel *lbCaFile, *lbClientCertificate, *lbClientKey;
  QLineEdit *CaFile, *ClientCertificate, *ClientKey;
  QToolButton *CaFileBtn, *ClientCertificateBtn, *ClientKeyBtn;
  QGroupBox* SignInSetting;
  QLabel *lbServerUser, *lbServerPassword, *lbProxyUser, *lbProxyPassword;
  QLineEdit *ServerUser, *ServerPassword, *ProxyUser, *ProxyPassword;
  QCheckBox *RememberServerPassword, *RememberProxyPassword;
  QGroupBox* RequestSetting;
  QLabel* lbExtraHeaders;
  QPlainTextEdit* ExtraHeaders;
  QCheckBox* AskCompressed;
  // Status bar (status_bar.cpp).
  QStatusBar* StatusBar;
  QLabel* StatusPanels[3];
  QLabel* ProgressPanel;
  // Esc cancels the running exchange; Ctrl+Enter executes the request (server_call.cpp).
  QShortcut* CancelShortcut;
  QShortcut *ExecuteShortcut, *ExecuteShortcutKeypad;
  // Menus and commands (menus.cpp).
  QAction *OpenRequestFile, *OpenServiceListFile, *ActionExit, *ActionHelp, *ActionXMLRPCSpec,
      *ActionXMLRPCHowTo, *ActionXMLRPCHowToJapan, *ActionXMLRPCIntro, *ActionOrvane, *ActionAbout;
  QAction *OpenItem, *OpenListItem, *ExitItem;
  QAction *SaveRequestFile, *SaveRequestFileAs, *SaveAsService;

 signals:
  // Every text ShowStatus puts into the status bar, as it does.
  void StatusShown(const QString& text);

 protected:
  bool event(QEvent* e) override;
  // Closing during an exchange cancels it first, then closes.
  void closeEvent(QCloseEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  // Connects `signal` of `sender` to a command: a member function of this form or any
  // callable taking no argument, run through Guard.
  template <typename Sender, typename Signal, typename Command>
  void ConnectCommand(Sender* sender, Signal signal, Command command) {
    connect(sender, signal, this, [this, command] {
      Guard([this, &command] {
        if constexpr (std::is_member_function_pointer_v<Command>) {
          (this->*command)();
        } else {
          command();
        }
      });
    });
  }

  // The same for a command that starts an exchange: while one runs, the control that
  // started it cancels it and the others do nothing.
  template <typename Sender, typename Signal>
  void ConnectExchangeCommand(Sender* sender, Signal signal, void (TMainForm::*command)()) {
    connect(sender, signal, this, [this, sender, command] {
      RunExchangeCommand(sender, [this, command] { (this->*command)(); });
    });
  }

  // Building the window, a page at a time, in the order the constructor calls them.
  void BuildFrame();                             // mainform.cpp
  void BuildConnectionPanel(QWidget* page);      // mainform.cpp
  void BuildIntrospectionPage();                 // system_commands.cpp
  void BuildRequestPage();                       // request_page.cpp
  QWidget* BuildBrowser(QWidget* page);          // browser.cpp
  void BuildResponsePage();                      // mainform.cpp
  void BuildHistoryPage();                       // mainform.cpp
  void BuildSettingsPage();                      // settings_page.cpp
  void BuildConnectionGroups(QBoxLayout* page);  // connection_settings.cpp
  void BuildHistorySettings(QBoxLayout* page);   // settings_page.cpp
  void BuildStatusBar();                         // status_bar.cpp
  void BuildMenus();                             // menus.cpp

  void FormCreate();
  void FormDestroy();

  // The settings file (settings.cpp): one table of every key drives both directions.
  std::vector<TWindowSetting> SettingsTable();
  // Reads the settings whose place in the start-up order lies in [first, last] and puts
  // their values into their controls.
  void ReadSettings(int first, int last);
  // Writes every setting, in the table's order, and writes the file.
  void WriteSettings();

  void ReadTimeouts();  // server_call.cpp
  // Remembered passwords (connection_settings.cpp): read from the secret store at start-up,
  // written to it when used or at exit, taken out of it when "Remember" is unticked.
  void RecallPasswords();
  void RememberPasswords();
  void ForgetPassword(bool proxy);
  // Before an exchange: a password kept for another target is taken out of its field (and
  // the store asked for this target's); what is left belongs to the target from now on.
  void BindPasswordsToTarget();
  // The key of the password in the field: that of the target it belongs to, else SecretKey.
  QString BoundSecretKey(bool proxy) const;
  // Reports the first failure of the secret store in the status bar; later ones pass
  // silently, and the store is not asked again in this run.
  void SecretStoreFailed(const QString& error);
  void FillFontList();                         // settings_page.cpp
  void ApplyFontSize(int size);                // settings_page.cpp
  void FillFileList();                         // browser.cpp
  void WriteRequestFile(const QString& file);  // browser.cpp
  void FillDirectoryList();                    // browser.cpp
  void FillDrives();                           // browser.cpp
  // The hint of `w` or of its nearest enclosing control that has one (status_bar.cpp).
  QString HintAt(QWidget* w) const;
  // Follows the pointer over the window's controls and shows their hints (status_bar.cpp).
  bool TrackHints(QObject* watched, QEvent* e);
  // Puts `request` into Request, posts it, shows the reply on the Response page and gives
  // `then` the `result` of the document of kind Doc read from it (system_commands.cpp).
  template <typename Doc, typename Result>
  void CallIntrospection(const std::string& request, const char* command, QAbstractButton* starter,
                         Result result, TTextThen then);
  // For the chosen method name: clears both views and adds the result of `call` to
  // ResponseMsg (system_commands.cpp).
  using TCall = void (TMainForm::*)(const std::string&, QAbstractButton*, TTextThen);
  void ShowCallResult(TCall call, QAbstractButton* starter);
  // The chosen method name; false, after telling the user, when none is chosen.
  bool SelectedMethodName(std::string& name);  // system_commands.cpp

  // Running exchanges (server_call.cpp).
  void BuildExchangeControls();
  // The end of every exchange: the reply (or failure) to the command that started it.
  void ExchangeEnded(TExchangeEnd& end);
  // While a command runs, the commands that would start another exchange are disabled and
  // the one that started it reads "Cancel"; Unlock puts them back as they were.
  void LockCommands(QAbstractButton* starter);
  void UnlockCommands();
  std::vector<QObject*> ExchangeCommands() const;
  // Runs an exchange command from its control: while one runs, the starter cancels it and
  // the others do nothing.
  void RunExchangeCommand(QObject* control, const std::function<void()>& command);
  // Keeps the window on a screen that shows it (settings.cpp).
  void KeepOnScreen();
  // Whether the user has resized the window: its size is not the one the program gave it.
  bool UserSized() const;
  // Runs `change` (a new font, a place on screen) and lets the window take the size it
  // needs then, which does not count as the user's.
  void KeepProgramSize(const std::function<void()>& change);

  TProgramFiles files_;
  TDesktop& desktop_;
  std::unique_ptr<TIniFile> ini_;
  QString app_title_;
  QString hint_;
  // The control under the pointer, as the enter and leave events tell (status_bar.cpp).
  QPointer<QWidget> under_pointer_;
  QString directory_;
  QString request_file_;  // the file the request text came from or was last saved to
  QString file_mask_ = "*.xml";
  QFont window_font_;
  // The size the program gave the window, the size the settings file holds, and whether the
  // user has resized it since (settings.cpp).
  QSize program_size_;
  QSize stored_size_{-1, -1};  // -1: the file holds none
  bool size_known_ = false;    // once start-up has placed the window
  bool user_sized_ = false;
  // Each setting the file holds: its value as its control took it, and the file's text,
  // written back unless the control's value changes (settings.cpp).
  std::map<std::string, std::pair<std::string, std::string>> read_back_;
  int request_browser_height_ = 106;

  // The exchanges (server_call.cpp): the client and the thread it runs on.
  TExchangeRunner* runner_ = nullptr;
  QAbstractButton* command_button_ = nullptr;
  QString command_caption_;
  std::vector<std::pair<QObject*, bool>> command_states_;
  bool execute_wanted_ = false;  // Execute's state once the command ends
  bool close_pending_ = false;
  bool destroying_ = false;
  // Trusted certificates, kept in the settings file (connection_settings.cpp).
  std::map<std::string, std::string> trusted_certificates_;
  // What the secret store is known to hold, by key, so that it is written only on a change.
  std::map<QString, QString> stored_secrets_;
  bool secret_store_failed_ = false;
  // The target each password field's password belongs to (server, proxy): set when it is
  // first sent or recalled, cleared when the user types another one. A password never goes
  // to another target: the field is cleared (or filled from the store) when the target
  // changes.
  QString password_target_[2];
  // Targets already told that a password goes to them unencrypted.
  std::set<QString> told_unencrypted_;
};

// The nine-line request template put into Request at start-up.
extern const char* const kRequestTemplate;

}  // namespace brevandt

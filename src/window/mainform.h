#pragma once
// The main window: the frame that composes the pages (the service panel above the
// Introspection, Request, Response and History pages, and the Settings page), the File and
// Help menus and the status bar. The pages hold their controls; the window runs the commands
// that are exchanges, one at a time, through its exchange runner, and keeps the settings file.
//
// Its members are defined in one file per concern; the comments below name the file.
#include <QMainWindow>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "exchange/exchange.h"
#include "exchange/variables.h"
#include "history/history.h"
#include "http/httpclient.h"
#include "util/apppaths.h"
#include "window/exchange/exchange_runner.h"

class QAbstractButton;
class QAction;
class QProcess;
class QLabel;
class QShortcut;
class QStatusBar;
class QTabWidget;
class QToolButton;

namespace brevandt {

namespace xmlrpc {
struct Message;
}

class TDesktop;
class THistoryPage;
class TIniFile;
class TOpmlItem;
class TPasswordKeeper;
class TRequestPage;
class TResponsePage;
class TScenarioPage;
class TServicePanel;
class TSettingsPage;
class TSystemPage;
class TXMLRPCResponse;
struct TWindowSetting;

class TMainForm : public QMainWindow {
  Q_OBJECT

 public:
  // Creates the window and runs FormCreate. `desktop` must outlive the window.
  TMainForm(const TProgramFiles& files, TDesktop& desktop, QWidget* parent = nullptr);
  // Runs FormDestroy.
  ~TMainForm() override;

  // Runs a command so that an escaping failure is shown in the default error box and
  // never crosses the event loop; a refused server certificate leads to the offer to trust it.
  void Guard(const std::function<void()>& command);
  // Appends a line to the activity log.
  void WriteLog(const std::string& text);
  QString AppTitleText() const { return app_title_; }
  // What start-up took: the manual's path, the request folder, the services listed.
  struct TStartedWith {
    QString manual;
    QString request_folder;
    int services = 0;
  };
  TStartedWith StartedWith() const;
  // The window's font, which every control but the status bar and the menus follows.
  QFont WindowFont() const { return window_font_; }
  // True while a command waits for an exchange.
  bool Busy() const { return runner_->Busy(); }
  // Ends the running exchange at once: the connection is closed, the status bar and the log
  // say so, and the command stops there. Does nothing when none runs.
  void CancelExchange();
  // The HTTP client; not to be touched while an exchange runs (Busy).
  THttpClient& http() { return runner_->Client(); }
  // Certificates trusted by fingerprint: "host:port" to a SHA-256 fingerprint.
  const std::map<std::string, std::string>& TrustedCertificates() const {
    return trusted_certificates_;
  }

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

  // ---- Building the window, in the order the constructor calls them, and its life
  // (mainform.cpp)
  void BuildFrame();
  void BuildConnectionPanel(QWidget* page);
  void BuildIntrospectionPage();  // system_commands.cpp
  void BuildRequestPage();
  void BuildResponsePage();
  void BuildHistoryPage();
  void BuildScenarioPage();  // scenario_commands.cpp
  void BuildSettingsPage();
  void BuildStatusBar();  // status_bar.cpp
  void BuildMenus();      // menus.cpp
  void FormCreate();
  void FormDestroy();
  void HandleException(const std::string& message);
  void ActionExitExecute();
  void SetWindowFont(const QFont& font);
  // A stored size, held to 9..12 (the sizes the Settings page offers).
  void ApplyFontSize(int size);

  // ---- The settings file (settings.cpp): one table of every key drives both directions.
  std::vector<TWindowSetting> SettingsTable();
  // Reads the settings whose place in the start-up order lies in [first, last] and puts
  // their values into their controls.
  void ReadSettings(int first, int last);
  // Writes every setting, in the table's order, and writes the file.
  void WriteSettings();
  // Keeps the window on a screen that shows it.
  void KeepOnScreen();

  // ---- One call to the server (server_call.cpp)
  std::string LogFileName() const;
  // The connection as the service panel and the Settings page give it, {{name}} and all.
  TConnectionFields ConnectionFields() const;
  // The chosen environment's variables, read from its file now (none when none is chosen),
  // and those captured from replies, which win; secrets come from the desktop's secret store.
  TVariables Variables() const;
  TCheckedConnection PrepareConnection();
  // Checks the connection fields (raising on a bad one), then posts the request text on the
  // runner's thread and returns. Once the exchange has ended, `then` runs on the window's
  // thread with the reply document or the failure; it does not run when the exchange was
  // cancelled. `command` names it for the history; `starter` is the button that becomes
  // "Cancel" while the command runs. `then` may post again: the command goes on.
  void PostRequest(const std::string& request_text, const char* command, QAbstractButton* starter,
                   TPostThen then);
  void BuildExchangeControls();
  // The end of every exchange: the reply (or failure) to the command that started it.
  void ExchangeEnded(TExchangeEnd& end);
  // Every exchange ends here once, with all that is known of it (the history records it).
  void ExchangeFinished(const TExchangeRecord& record);
  // While a command runs, the commands that would start another exchange are disabled and
  // the one that started it reads "Cancel"; Unlock puts them back as they were.
  void LockCommands(QAbstractButton* starter);
  void UnlockCommands();
  std::vector<QObject*> ExchangeCommands() const;
  // Runs an exchange command from its control: while one runs, the starter cancels it and
  // the others do nothing.
  void RunExchangeCommand(QObject* control, const std::function<void()>& command);

  // ---- HTTPS, sign-in, extra headers and compression (connection_settings.cpp)
  // Applies the Settings page's HTTPS, sign-in, header, compression and time-limit settings
  // to `client`, for an exchange with `fields` (its variables put in already, from `vars`),
  // and binds the passwords to where it goes; raises, before anything is sent, for a header
  // line the client refuses or a client certificate without its key. Without
  // `server_credentials` (a scenario's server that the window does not name), the server's
  // sign-in, the extra headers and the client certificate are left out.
  void ConfigureClient(THttpClient& client, const TVariables& vars, const TConnectionFields& fields,
                       bool server_credentials);
  // Which of the server's credentials the Settings page holds: "sign-in", "extra headers",
  // "client certificate".
  QStringList ServerCredentialsInUse() const;
  // Where the server's or the proxy's password would go now (TPasswordKeeper::TTarget):
  // that of the host, port and URI fields with the window's variables (a URI naming a host
  // of its own wins), or the proxy's "http://HOST:PORT"; empty when the fields name none or
  // their variables cannot be put in.
  QString PasswordTarget(bool proxy) const;
  // The same for `fields` as they are.
  static QString PasswordTarget(bool proxy, const TConnectionFields& fields);
  // After a server certificate failed the checks: asks whether to trust that certificate
  // for its host and port from now on (a certificate that cannot be trusted that way is
  // reported as any other failure). Declining changes nothing.
  void OfferTrust(const ECertificateError& e);

  // ---- Status bar: notices and hints (status_bar.cpp)
  void ShowStatus(const QString& text);
  void ApplicationEvents1Hint(const QString& hint);
  // The hint of `w` or of its nearest enclosing control that has one.
  QString HintAt(QWidget* w) const;
  // Follows the pointer over the window's controls and shows their hints.
  bool TrackHints(QObject* watched, QEvent* e);

  // ---- The commands that are exchanges, and what they do with the reply
  // Request page (mainform.cpp).
  void ExecuteRequestBtnClick();
  // Puts the request and the connection fields on the clipboard as a curl command line or a
  // Python script; no password goes with them (copy_as_commands.cpp).
  void CopyAsExecute(bool python);
  // The reply on the Response page, or the Introspection page's own view when `page` is it;
  // returns the text whose packed form is the reply's log line. `prepared`, when given, is
  // what the exchange's thread has read of the reply already.
  std::shared_ptr<const std::string> ShowResponseOn(const TXMLRPCResponse& response, QWidget* page,
                                                    TPreparedReply* prepared = nullptr);
  std::shared_ptr<const std::string> ShowResponse(const TXMLRPCResponse& response,
                                                  TPreparedReply* prepared = nullptr);
  // Introspection page (system_commands.cpp).
  void listMethodsBtnClick();
  using TTextThen = std::function<void(const std::string&)>;
  // Post the request for `name` and give `then` the help text or the signature lines.
  void CallMethodHelp(const std::string& name, QAbstractButton* starter, TTextThen then);
  void CallMethodSignature(const std::string& name, QAbstractButton* starter, TTextThen then);
  void methodHelpBtnClick();
  void methodSignatureBtnClick();
  void BothBtnClick();
  void MethodNameListDblClick();
  // Puts `request` into the request text, posts it, shows the reply on the Response page and
  // gives `then` the `result` of the document of kind Doc read from it.
  template <typename Doc, typename Result>
  void CallIntrospection(const std::string& request, const char* command, QAbstractButton* starter,
                         Result result, TTextThen then);
  // For the chosen method name: clears both views and adds the result of `call` to
  // ResponseMsg.
  using TCall = void (TMainForm::*)(const std::string&, QAbstractButton*, TTextThen);
  void ShowCallResult(TCall call, QAbstractButton* starter);
  // The chosen method name; false, after telling the user, when none is chosen.
  bool SelectedMethodName(std::string& name);
  // Writes a call of the chosen method from its signature into the request text
  // (new_request.cpp).
  void NewRequestBtnClick();
  void WriteRequestFromSignature(const std::string& name, const xmlrpc::Message& reply);
  // History page: puts the chosen entry's connection and request back and executes it
  // (mainform.cpp).
  void HistoryRunAgainClick();
  // Adds the connection as it stands (host, port, URI, socket, dialect, sign-in user; never
  // a password) to the service list under a name the user gives, and chooses it.
  void SaveAsServiceExecute();
  // Scenarios and captures (scenario_commands.cpp): runs the Scenario page's file against
  // its server (its own, or the connection's when it names none) with the environment;
  void ScenarioRunClick();
  void ScenarioEnded(bool cancelled);
  // keeps the value chosen in the Values view as a variable under a name the user gives;
  void CaptureAsVariable(const QString& path);
  // forgets the captured variables;
  void ForgetCapturedVariables();
  // adds the last request executed and its reply to a scenario file as a step with a check.
  void AddAsStepExecute();
  // After the History page exported recordings: offers to serve them with the mock server,
  // which runs until the window closes or serves another folder (recordings_commands.cpp).
  void OfferToServe(const QString& folder);
  void StopServing();
  // Menus (menus.cpp).
  void OpenURL(const QString& url);
  void ActionAboutExecute();

  TProgramFiles files_;
  TDesktop& desktop_;
  std::unique_ptr<TIniFile> ini_;
  QString app_title_;
  QString hint_;
  // The control under the pointer, as the enter and leave events tell (status_bar.cpp).
  QPointer<QWidget> under_pointer_;
  QFont window_font_;
  // The window's edges as the settings file gave them, and where start-up placed it (on a
  // screen that shows it); unless the user moves it, the edges are written as read.
  QPoint stored_pos_, placed_pos_;

  // The exchanges (server_call.cpp).
  TExchangeRunner* runner_ = nullptr;
  QAbstractButton* command_button_ = nullptr;
  QString command_caption_;
  std::vector<std::pair<QObject*, bool>> command_states_;
  bool close_pending_ = false;
  bool destroying_ = false;
  // Trusted certificates, kept in the settings file (connection_settings.cpp).
  std::map<std::string, std::string> trusted_certificates_;
  TPasswordKeeper* passwords_ = nullptr;
  // Notices said once a run: a password going to a server unencrypted, the window's
  // credentials kept from a scenario's server.
  std::set<QString> told_once_;
  // Values captured from replies, for {{name}} until the window closes (scenario_commands.cpp).
  TVariables captured_;
  // The texts of the secrets the exchange in progress carries, by name: where it is kept they
  // stand as {{name}}.
  std::vector<std::pair<std::string, std::string>> kept_secrets_;
  // The last request executed, as typed ({{name}} and all), and its reply.
  std::string last_request_, last_reply_;
  QProcess* mock_server_ = nullptr;

  // The frame and its pages.
  QWidget* ToolTopPanel;
  QToolButton* OpenReqestFileBtn;
  QTabWidget *PagesRoot, *Pages;
  QWidget* tabXMLRPC;
  TServicePanel* Panel2;
  TSystemPage* tabSystem;
  TRequestPage* tabRequest;
  TResponsePage* tabResponse;
  THistoryPage* tabHistory;
  TScenarioPage* tabScenario;
  TSettingsPage* tabSettings;
  // Status bar (status_bar.cpp): notices and hints in the middle panel.
  QStatusBar* StatusBar;
  QLabel* StatusPanels[3];
  // The exchange's progress, on the tool bar while an exchange runs.
  QLabel* ProgressPanel;
  // Esc cancels the running exchange; Ctrl+Enter executes the request (server_call.cpp).
  QShortcut *CancelShortcut, *ExecuteShortcut;
  // Menus and commands (menus.cpp).
  QAction *OpenRequestFile, *OpenServiceListFile, *ActionExit, *ActionHelp, *ActionXMLRPCSpec,
      *ActionXMLRPCHowTo, *ActionXMLRPCHowToJapan, *ActionXMLRPCIntro, *ActionOrvane, *ActionAbout;
  QAction *OpenItem, *OpenListItem, *ExitItem;
  QAction *SaveRequestFile, *SaveRequestFileAs, *SaveAsService;
};

}  // namespace brevandt

// The Introspection page: system.listMethods fills the method list; for the chosen name,
// system.methodHelp, system.methodSignature or both show their results in ResponseMsg.
#include <QAction>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "exchange/result_text.h"
#include "window/mainform.h"
#include "window/pages/request_page.h"
#include "window/pages/response_page.h"
#include "window/pages/settings_page.h"
#include "window/pages/system_page.h"
#include "window/widgets/controls.h"
#include "window/widgets/desktop.h"
#include "window/widgets/textview.h"
#include "xmlrpc/introspection.h"

namespace brevandt {

// Gives the page two callbacks. The first maps a command to its handler and runs it through
// RunExchangeCommand with the control passed in; the second runs a plain function through Guard.
// DefaultAction goes to MethodNameListDblClick, which picks one of the other handlers from the
// settings.
void TMainForm::BuildIntrospectionPage() {
  using TCommand = TSystemPage::TCommand;
  tabSystem = new TSystemPage(
      [this](QObject* control, TCommand which) {
        RunExchangeCommand(control, [this, which] {
          switch (which) {
            case TCommand::ListMethods:
              listMethodsBtnClick();
              break;
            case TCommand::Both:
              BothBtnClick();
              break;
            case TCommand::Help:
              methodHelpBtnClick();
              break;
            case TCommand::Signature:
              methodSignatureBtnClick();
              break;
            case TCommand::NewRequest:
              NewRequestBtnClick();
              break;
            case TCommand::DefaultAction:
              MethodNameListDblClick();
              break;
          }
        });
      },
      [this](const std::function<void()>& command) { Guard(command); });
  Pages->addTab(tabSystem, "Introspection");
}

// Each call posts its request, shows the reply and reads it again as the introspection
// document of its kind. A failure is logged and raised again.

namespace {

// Runs the step at once. Posting and handling the reply each get a Logged of their own, so a
// failure in the reply's callback is logged wherever that callback is run from. Exceptions not
// derived from std::exception pass through unlogged.
template <typename Step>
void Logged(TMainForm& form, Step&& step) {
  try {
    step();
  } catch (const std::exception& e) {
    form.WriteLog(e.what());
    throw;
  }
}

}  // namespace

void TMainForm::listMethodsBtnClick() {
  tabResponse->ClearReply();
  Logged(*this, [this] {
    PostRequest(std::string(ListMethodsRequestText), "listMethods",
                tabSystem->Starter(TSystemPage::TCommand::ListMethods),
                [this](TPostResult& result) {
                  Logged(*this, [this, &result] {
                    // Read first: if this throws, the method list keeps its former names.
                    auto doc = ReadIntrospection<TXMLRPCListMethods>(result.Reply());
                    ShowResponseOn(*doc, tabSystem, result.Prepared(*doc));
                    tabSystem->SetMethods(doc->Methods);
                    ShowStatus(QString());
                  });
                });
  });
}

// Shared path of the help and signature calls: Doc sets how the reply is read, result draws the
// text out of it, and then receives that text. The reply callback holds result and then by copy,
// so it does not depend on parameters that are gone once this method returns.
template <typename Doc, typename Result>
void TMainForm::CallIntrospection(const std::string& request, const char* command,
                                  QAbstractButton* starter, Result result, TTextThen then) {
  Logged(*this, [&] {
    tabRequest->SetRequestText(request);
    PostRequest(request, command, starter, [this, result, then](TPostResult& posted) {
      std::string text;
      Logged(*this, [&] {
        auto doc = ReadIntrospection<Doc>(posted.Reply());
        ShowResponse(*doc, posted.Prepared(*doc));
        text = result(*doc);
        ShowStatus(QString());
      });
      // Kept outside Logged: in BothBtnClick this step posts the second call, whose failures its
      // own Logged records, and inside they would be logged twice. An exception above skips it, so
      // the follow-up does not run without a text.
      then(text);
    });
  });
}

void TMainForm::CallMethodHelp(const std::string& name, QAbstractButton* starter, TTextThen then) {
  CallIntrospection<TXMLRPCMethodHelp>(
      MethodHelpRequest(name), "methodHelp", starter,
      [](const TXMLRPCMethodHelp& doc) { return doc.HelpText; }, std::move(then));
}

void TMainForm::CallMethodSignature(const std::string& name, QAbstractButton* starter,
                                    TTextThen then) {
  CallIntrospection<TXMLRPCMethodSignature>(
      MethodSignatureRequest(name), "methodSignature", starter,
      [](const TXMLRPCMethodSignature& doc) {
        return JoinLines(SignatureLines(doc.Signature), "\r\n");
      },
      std::move(then));
}

bool TMainForm::SelectedMethodName(std::string& name) {
  const std::optional<std::string> chosen = tabSystem->SelectedMethod();
  if (!chosen) {
    desktop_.ShowMessage(this, app_title_, "Select method name first!");
    return false;
  }
  name = *chosen;
  return true;
}

void TMainForm::ShowCallResult(TCall call, QAbstractButton* starter) {
  std::string name;
  // The selection is checked before the response is cleared, so a missing choice leaves the old
  // result in view.
  if (!SelectedMethodName(name)) return;
  tabResponse->Clear();
  (this->*call)(name, starter,
                [this](const std::string& text) { tabResponse->AddMessage(AsLines(text)); });
}

void TMainForm::methodHelpBtnClick() {
  ShowCallResult(&TMainForm::CallMethodHelp, tabSystem->Starter(TSystemPage::TCommand::Help));
}

// The signature text is added as one item; its CR LF breaks show as lines of their own.
void TMainForm::methodSignatureBtnClick() {
  ShowCallResult(&TMainForm::CallMethodSignature,
                 tabSystem->Starter(TSystemPage::TCommand::Signature));
}

// The help call first; once its result is in, the signature call.
void TMainForm::BothBtnClick() {
  std::string name;
  if (!SelectedMethodName(name)) return;
  tabResponse->Clear();
  // Writes a blank line and the title to both the messages and the reply lines, so each of the two
  // results stands under its own title in both places.
  auto heading = [this](const QString& text) {
    tabResponse->AddMessage(QString());
    tabResponse->AddMessage(text);
    tabResponse->AddReplyLine(QString());
    tabResponse->AddReplyLine(text);
  };
  heading("[Help of " + Q(name) + "]");
  QAbstractButton* both = tabSystem->Starter(TSystemPage::TCommand::Both);
  // The callback copies name, heading and both, so it can outlive this method, and a selection
  // changed meanwhile does not affect the second call. The signature call is posted from here, so
  // a failed help call means no signature request is sent.
  CallMethodHelp(name, both, [this, name, heading, both](const std::string& help) {
    tabResponse->AddMessage(AsLines(help));
    heading("[Signature of " + Q(name) + "]");
    CallMethodSignature(name, both, [this](const std::string& signature) {
      tabResponse->AddMessage(AsLines(signature));
    });
  });
}

void TMainForm::MethodNameListDblClick() {
  // Checked before the handlers, which would otherwise clear the response and post again.
  if (Busy()) return;
  // The numbers are the ids of the radio buttons in the settings; -1, with none checked, falls to
  // default and does nothing.
  switch (tabSettings->DefaultActionIndex()) {
    case 0:
      BothBtnClick();
      break;
    case 1:
      methodHelpBtnClick();
      break;
    case 2:
      methodSignatureBtnClick();
      break;
    default:
      break;
  }
}

}  // namespace brevandt

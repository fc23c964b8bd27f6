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
#include "window/pages/response_page.h"
#include "window/widgets/controls.h"
#include "window/widgets/desktop.h"
#include "window/widgets/textview.h"
#include "xmlrpc/introspection.h"

namespace brevandt {

// Builds the controls that ask a server about its own methods, and runs those calls. A command
// goes to PostRequest together with a function that takes the reply; that function reads the reply
// with ReadIntrospection, shows it, and for help and signature hands a text on to the caller's own
// function. The names from listMethods fill MethodNameList, and the other calls take the current,
// selected name from there. Introspects groups the list with its buttons and is enabled just when
// the last list read had names in it. Buttons, menu entries, double-click and Enter lead to the
// same few methods.
void TMainForm::BuildIntrospectionPage() {
  tabSystem = Named(new QWidget, "tabSystem");
  Pages->addTab(tabSystem, "Introspection");
  auto* page = new QVBoxLayout(tabSystem);
  auto* top_row = new QHBoxLayout;
  listMethodsBtn = Named(new QPushButton("listMethods", tabSystem), "listMethodsBtn",
                         "call system.listMethods and get method names list.");
  Label4 = MakeLabel("Label4", "<- Get Method names list. Click this first!", tabSystem);
  top_row->addWidget(listMethodsBtn);
  top_row->addWidget(Label4, 1);
  page->addLayout(top_row);

  Introspects = Named(new QGroupBox(tabSystem), "Introspects");
  auto* group = new QGridLayout(Introspects);
  Label2 = MakeLabel("Label2", "methodName parameter :", Introspects);
  MethodNameList =
      Named(new QListWidget(Introspects), "MethodNameList",
            "XML-RPC Server acceptable method names. listMethod button updates this list.");
  MethodNameList->setSelectionMode(QAbstractItemView::SingleSelection);
  MethodNameList->setContextMenuPolicy(Qt::CustomContextMenu);
  BothBtn = Named(new QPushButton("Help && Signature", Introspects), "BothBtn",
                  "Call methodHelp && methodSignature both.");
  methodHelpBtn = Named(new QPushButton("methodHelp", Introspects), "methodHelpBtn",
                        "Call system.methodHelp method by selected methodName.");
  methodSignatureBtn = Named(new QPushButton("methodSignature", Introspects), "methodSignatureBtn",
                             "Call system.methodSignature method by selected methodName.");
  ClearMetodNamesBtn = Named(new QPushButton("Clear method names", Introspects),
                             "ClearMetodNamesBtn", "clear method names list.");
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(BothBtn);
  buttons->addWidget(methodHelpBtn);
  buttons->addWidget(methodSignatureBtn);
  buttons->addWidget(BuildNewRequestCommand());
  buttons->addStretch();
  group->addWidget(Label2, 0, 0);
  group->addWidget(MethodNameList, 1, 0);
  group->addLayout(buttons, 1, 1);
  auto* clear_row = new QHBoxLayout;
  clear_row->addWidget(ClearMetodNamesBtn);
  clear_row->addStretch();
  group->addLayout(clear_row, 2, 0, 1, 2);
  group->setColumnStretch(0, 1);
  page->addWidget(Introspects, 1);

  PopupMenu1 = new QMenu(MethodNameList);
  PopupMenu1->setObjectName("PopupMenu1");
  // Qt shows a doubled "&" as one; a single one would mark a shortcut letter.
  HelpSignature1 = PopupMenu1->addAction("Help&&Signature");
  HelpSignature1->setObjectName("HelpSignature1");
  methodHelp1 = PopupMenu1->addAction("methodHelp");
  methodHelp1->setObjectName("methodHelp1");
  methodSignature1 = PopupMenu1->addAction("methodSignature");
  methodSignature1->setObjectName("methodSignature1");
  // Unlike the three actions above, this one is not made here, so it has to exist before the menu
  // is filled.
  PopupMenu1->addAction(NewRequest1);

  ConnectExchangeCommand(listMethodsBtn, &QPushButton::clicked, &TMainForm::listMethodsBtnClick);
  ConnectExchangeCommand(BothBtn, &QPushButton::clicked, &TMainForm::BothBtnClick);
  ConnectExchangeCommand(methodHelpBtn, &QPushButton::clicked, &TMainForm::methodHelpBtnClick);
  ConnectExchangeCommand(methodSignatureBtn, &QPushButton::clicked,
                         &TMainForm::methodSignatureBtnClick);
  ConnectCommand(ClearMetodNamesBtn, &QPushButton::clicked, &TMainForm::ClearMetodNamesBtnClick);
  ConnectExchangeCommand(HelpSignature1, &QAction::triggered, &TMainForm::BothBtnClick);
  ConnectExchangeCommand(methodHelp1, &QAction::triggered, &TMainForm::methodHelpBtnClick);
  ConnectExchangeCommand(methodSignature1, &QAction::triggered,
                         &TMainForm::methodSignatureBtnClick);
  ConnectExchangeCommand(MethodNameList, &QListWidget::itemDoubleClicked,
                         &TMainForm::MethodNameListDblClick);
  // Enter on a method name does what a double-click does.
  OnKeys(MethodNameList, {Qt::Key_Return, Qt::Key_Enter}, [this] {
    // With no current name Enter does nothing, instead of ending in the message that asks for one.
    if (MethodNameList->currentItem())
      RunExchangeCommand(MethodNameList, [this] { MethodNameListDblClick(); });
  });
  connect(MethodNameList, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    // The position is given in the viewport's coordinates, so the viewport has to translate it.
    // While the group is disabled the menu stays shut like its buttons.
    if (Introspects->isEnabled()) PopupMenu1->popup(MethodNameList->viewport()->mapToGlobal(at));
  });
}

// Each call posts its request, shows the reply and reads it again as the introspection
// document of its kind. A failure is logged and raised again.

namespace {

// Wraps both the sending and the work on the reply. Each needs its own wrapper, since the outer
// one cannot catch what is thrown once PostRequest has returned. The exception is raised again, so
// the caller still learns of the failure.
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
  // The previous reply goes before the call, so it cannot be taken for the answer if the call
  // fails.
  tabResponse->ClearReply();
  Logged(*this, [this] {
    PostRequest(std::string(ListMethodsRequestText), "listMethods", listMethodsBtn,
                [this](TPostResult& result) {
                  Logged(*this, [this, &result] {
                    // A reply that cannot be read throws here, before the list is touched, so the
                    // names from the last good call remain.
                    auto doc = ReadIntrospection<TXMLRPCListMethods>(result.Reply());
                    ShowResponseOn(*doc, tabSystem, result.Prepared(*doc));
                    MethodNameList->clear();
                    Introspects->setEnabled(!doc->Methods.empty());
                    for (const auto& m : doc->Methods) MethodNameList->addItem(Q(m));
                    // Choosing the first name lets the help and signature buttons work straight
                    // away.
                    if (Introspects->isEnabled()) MethodNameList->setCurrentRow(0);
                    ShowStatus(QString());
                  });
                });
  });
}

// Shared path of the help and signature calls: Doc says how the reply is read, and `result` picks
// the text out of it. Unlike listMethods, it also puts the request into the request text.
template <typename Doc, typename Result>
void TMainForm::CallIntrospection(const std::string& request, const char* command,
                                  QAbstractButton* starter, Result result, TTextThen then) {
  Logged(*this, [&] {
    SetRequestText(request);
    // `result` and `then` are captured by value, because this function can run after the enclosing
    // call and its locals are gone.
    PostRequest(request, command, starter, [this, result, then](TPostResult& posted) {
      // Declared outside the wrapped step, since the document ends with that step while the text
      // is still needed.
      std::string text;
      Logged(*this, [&] {
        auto doc = ReadIntrospection<Doc>(posted.Reply());
        ShowResponse(*doc, posted.Prepared(*doc));
        text = result(*doc);
        ShowStatus(QString());
      });
      // Called outside Logged: in BothBtnClick it starts a second call that logs its own failures,
      // which would otherwise be logged twice. After a failure above, it is not reached.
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
        // The whole signature becomes one string with CR LF between its lines, as `then` takes a
        // single text.
        return JoinLines(SignatureLines(doc.Signature), "\r\n");
      },
      std::move(then));
}

bool TMainForm::SelectedMethodName(std::string& name) {
  QListWidgetItem* item = MethodNameList->currentItem();
  // In Qt an item can be current without being selected, for example after Ctrl+click; that counts
  // as no choice.
  if (!item || !item->isSelected()) {
    desktop_.ShowMessage(this, app_title_, "Select method name first!");
    return false;
  }
  name = S(item->text());
  return true;
}

// Shared body of the two single commands; `call` is the member that sends the request.
void TMainForm::ShowCallResult(TCall call, QAbstractButton* starter) {
  std::string name;
  if (!SelectedMethodName(name)) return;
  // Cleared once a name is certain, so a refused command leaves the Response page as it was.
  tabResponse->Clear();
  (this->*call)(name, starter,
                [this](const std::string& text) { tabResponse->AddMessage(AsLines(text)); });
}

void TMainForm::methodHelpBtnClick() {
  ShowCallResult(&TMainForm::CallMethodHelp, methodHelpBtn);
}

// The signature text is added as one item; its CR LF breaks show as lines of their own.
void TMainForm::methodSignatureBtnClick() {
  ShowCallResult(&TMainForm::CallMethodSignature, methodSignatureBtn);
}

// The help call first; once its result is in, the signature call.
void TMainForm::BothBtnClick() {
  std::string name;
  if (!SelectedMethodName(name)) return;
  tabResponse->Clear();
  // Puts a blank line and the title into both the messages and the reply text, so the two results
  // stay apart in each.
  auto heading = [this](const QString& text) {
    tabResponse->AddMessage(QString());
    tabResponse->AddMessage(text);
    tabResponse->AddReplyLine(QString());
    tabResponse->AddReplyLine(text);
  };
  heading("[Help of " + Q(name) + "]");
  // The name and the heading are copied into the function, since this method may have returned by
  // the time the help arrives. If the help call fails, the signature is not asked for.
  CallMethodHelp(name, BothBtn, [this, name, heading](const std::string& help) {
    tabResponse->AddMessage(AsLines(help));
    heading("[Signature of " + Q(name) + "]");
    CallMethodSignature(name, BothBtn, [this](const std::string& signature) {
      tabResponse->AddMessage(AsLines(signature));
    });
  });
}

void TMainForm::MethodNameListDblClick() {
  // A double-click or Enter during a running exchange is ignored without a message.
  if (Busy()) return;
  // 0 runs both calls, 1 the help and 2 the signature; any other index does nothing.
  switch (DefaultActionIndex()) {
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

void TMainForm::ClearMetodNamesBtnClick() {
  // Removes the names and leaves the group enabled; a command given now finds no current item, and
  // SelectedMethodName asks for a choice.
  MethodNameList->clear();
}

}  // namespace brevandt

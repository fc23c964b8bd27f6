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
#include "window/controls.h"
#include "window/desktop.h"
#include "window/mainform.h"
#include "window/textview.h"
#include "xmlrpc/introspection.h"

namespace brevandt {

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
  HelpSignature1 = PopupMenu1->addAction("Help&&Signature");
  HelpSignature1->setObjectName("HelpSignature1");
  methodHelp1 = PopupMenu1->addAction("methodHelp");
  methodHelp1->setObjectName("methodHelp1");
  methodSignature1 = PopupMenu1->addAction("methodSignature");
  methodSignature1->setObjectName("methodSignature1");
  PopupMenu1->addAction(NewRequest1);

  ConnectCommand(listMethodsBtn, &QPushButton::clicked, &TMainForm::listMethodsBtnClick);
  ConnectCommand(BothBtn, &QPushButton::clicked, &TMainForm::BothBtnClick);
  ConnectCommand(methodHelpBtn, &QPushButton::clicked, &TMainForm::methodHelpBtnClick);
  ConnectCommand(methodSignatureBtn, &QPushButton::clicked, &TMainForm::methodSignatureBtnClick);
  ConnectCommand(ClearMetodNamesBtn, &QPushButton::clicked, &TMainForm::ClearMetodNamesBtnClick);
  ConnectCommand(HelpSignature1, &QAction::triggered, &TMainForm::BothBtnClick);
  ConnectCommand(methodHelp1, &QAction::triggered, &TMainForm::methodHelpBtnClick);
  ConnectCommand(methodSignature1, &QAction::triggered, &TMainForm::methodSignatureBtnClick);
  ConnectCommand(MethodNameList, &QListWidget::itemDoubleClicked,
                 &TMainForm::MethodNameListDblClick);
  connect(MethodNameList, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    if (Introspects->isEnabled()) PopupMenu1->popup(MethodNameList->viewport()->mapToGlobal(at));
  });
}

// Each call posts its request, shows the reply and reads it again as the introspection
// document of its kind. A failure is logged and raised again.

void TMainForm::listMethodsBtnClick() {
  Response->clear();
  try {
    auto doc = ReadIntrospection<TXMLRPCListMethods>(
        PostRequest(std::string(ListMethodsRequestText), "listMethods"));
    ShowResponseOn(*doc, tabSystem);
    MethodNameList->clear();
    Introspects->setEnabled(!doc->Methods.empty());
    for (const auto& m : doc->Methods) MethodNameList->addItem(Q(m));
    if (Introspects->isEnabled()) MethodNameList->setCurrentRow(0);
    ShowStatus(QString());
  } catch (const std::exception& e) {
    WriteLog(e.what());
    throw;
  }
}

template <typename Doc, typename Result>
std::string TMainForm::CallIntrospection(const std::string& request, const char* command,
                                         Result result) {
  try {
    SetRequestText(request);
    auto doc = ReadIntrospection<Doc>(PostRequest(request, command));
    ShowResponse(*doc);
    std::string text = result(*doc);
    ShowStatus(QString());
    return text;
  } catch (const std::exception& e) {
    WriteLog(e.what());
    throw;
  }
}

std::string TMainForm::CallMethodHelp(const std::string& name) {
  return CallIntrospection<TXMLRPCMethodHelp>(
      MethodHelpRequest(name), "methodHelp",
      [](const TXMLRPCMethodHelp& doc) { return doc.HelpText; });
}

std::string TMainForm::CallMethodSignature(const std::string& name) {
  return CallIntrospection<TXMLRPCMethodSignature>(
      MethodSignatureRequest(name), "methodSignature", [](const TXMLRPCMethodSignature& doc) {
        return JoinLines(SignatureLines(doc.Signature), "\r\n");
      });
}

bool TMainForm::SelectedMethodName(std::string& name) {
  QListWidgetItem* item = MethodNameList->currentItem();
  if (!item || !item->isSelected()) {
    desktop_.ShowMessage(this, app_title_, "Select method name first!");
    return false;
  }
  name = S(item->text());
  return true;
}

void TMainForm::ShowCallResult(std::string (TMainForm::*call)(const std::string&)) {
  std::string name;
  if (!SelectedMethodName(name)) return;
  Response->clear();
  ResponseMsg->clear();
  AddLine(ResponseMsg, AsLines((this->*call)(name)));
}

void TMainForm::methodHelpBtnClick() {
  ShowCallResult(&TMainForm::CallMethodHelp);
}

// The signature text is added as one item; its CR LF breaks show as lines of their own.
void TMainForm::methodSignatureBtnClick() {
  ShowCallResult(&TMainForm::CallMethodSignature);
}

void TMainForm::BothBtnClick() {
  std::string name;
  if (!SelectedMethodName(name)) return;
  ResponseMsg->clear();
  Response->clear();
  auto heading = [this](const QString& text) {
    AddLine(ResponseMsg, QString());
    AddLine(ResponseMsg, text);
    Response->AddLine(QString());
    Response->AddLine(text);
  };
  heading("[Help of " + Q(name) + "]");
  AddLine(ResponseMsg, AsLines(CallMethodHelp(name)));
  heading("[Signature of " + Q(name) + "]");
  AddLine(ResponseMsg, AsLines(CallMethodSignature(name)));
}

void TMainForm::MethodNameListDblClick() {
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
  MethodNameList->clear();
}

}  // namespace brevandt

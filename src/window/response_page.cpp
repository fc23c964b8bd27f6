// The Response page: fault lines, help texts and signatures in ResponseMsg above the reply's
// display text in Response, red for a fault.
#include <QApplication>
#include <QCheckBox>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>

#include "exchange/result_text.h"
#include "window/controls.h"
#include "window/desktop.h"
#include "window/mainform.h"
#include "window/response_views.h"
#include "window/textview.h"
#include "xmlrpc/xmlrpc_cli.h"

namespace brevandt {

void TMainForm::BuildResponsePage() {
  tabResponse = Named(new QWidget, "tabResponse");
  Pages->addTab(tabResponse, "Response");
  auto* page = new QVBoxLayout(tabResponse);
  page->setContentsMargins(2, 2, 2, 2);
  Splitter1 = Named(new QSplitter(Qt::Vertical, tabResponse), "Splitter1");
  Splitter1->setHandleWidth(2);
  Splitter1->setChildrenCollapsible(false);
  ResponseMsg = Named(new QPlainTextEdit(Splitter1), "ResponseMsg");
  ResponseMsg->setTabChangesFocus(true);
  ResponseMsg->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  TrackMemoLines(ResponseMsg);
  // The reply view lays out only what is in view, so a reply of many megabytes on one
  // line shows at once; the TAB key types a tab character there.
  Response = Named(new TTextView(Splitter1), "Response");
  ResponseViews = Named(new TResponseViews(Response, Splitter1), "ResponseViews");
  ResponseViews->SetDesktop(desktop_);
  // An emptied reply view empties the other views too.
  connect(Response, &TTextView::textChanged, ResponseViews, [this] {
    if (Response->IsEmpty()) ResponseViews->Clear();
  });
  Splitter1->addWidget(ResponseMsg);
  Splitter1->addWidget(ResponseViews);
  Splitter1->setStretchFactor(1, 1);
  Splitter1->setSizes({80, 300});
  page->addWidget(Splitter1, 1);
}

std::shared_ptr<const std::string> TMainForm::ShowResponseOn(const TXMLRPCResponse& response,
                                                             QWidget* page) {
  // What the exchange's thread has read of the reply already, when it is this reply.
  TPreparedReply* prepared = prepared_ && prepared_->Matches(response) ? prepared_ : nullptr;
  QPalette pal = Response->palette();
  if (prepared ? prepared->is_fault : response.IsFault()) {
    if (chkBeep->isChecked())
      for (int i = 0; i < 3; ++i) desktop_.Beep();
    pal.setColor(QPalette::Text, Qt::red);
    AddLine(ResponseMsg, Q(prepared ? prepared->fault_line : FaultLine(response)));
  } else {
    if (chkBeep->isChecked()) desktop_.Beep();
    pal.setColor(QPalette::Text, QApplication::palette().color(QPalette::WindowText));
  }
  Response->setPalette(pal);
  // A reply that is no XML-RPC document at all (a web page, nothing, not XML) says so.
  if (const std::string what = WhatTheReplyIs(response.XML()); !what.empty()) ShowStatus(Q(what));
  std::shared_ptr<const std::string> text;
  if (prepared) {
    text = prepared->display;
    Response->AddUtf8Line(std::move(prepared->display_lines));
  } else {
    text = std::make_shared<const std::string>(response.GetText());
    Response->AddUtf8Line(text);
  }
  std::optional<TReplyValues> values;
  if (prepared && prepared->values) values = std::move(prepared->values);
  ResponseViews->SetReply(response.SharedXML(), std::move(values));
  Pages->setCurrentWidget(page);
  return text;
}

std::shared_ptr<const std::string> TMainForm::ShowResponse(const TXMLRPCResponse& response) {
  return ShowResponseOn(response, tabResponse);
}

}  // namespace brevandt

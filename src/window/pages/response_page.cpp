/*
 * Stacks a message memo above a group of reply views and carries each reply into them. A reply
 * enters through ShowReply, which picks the text colour, reports a fault or an odd reply, appends
 * the display text to the text view and then hands the raw XML to the other views, which read it
 * when they need it. Emptying the text view empties those others through its textChanged signal,
 * so the clearing methods here touch only the text view. The messages' height lives in a field of
 * its own, set from the settings rows and then followed through resize events.
 */
#include "window/pages/response_page.h"

#include <QApplication>
#include <QEvent>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QSplitter>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>

#include "exchange/result_text.h"
#include "window/exchange/exchange_runner.h"
#include "window/pages/response_views.h"
#include "window/pages/values_view.h"
#include "window/widgets/controls.h"
#include "window/widgets/desktop.h"
#include "window/widgets/textview.h"
#include "xmlrpc/xmlrpc_cli.h"

namespace brevandt {

TResponsePage::TResponsePage(TDesktop& desktop, QWidget* parent)
    : QWidget(parent), desktop_(desktop) {
  setObjectName("tabResponse");
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(2, 2, 2, 2);
  splitter_ = Named(new QSplitter(Qt::Vertical, this), "Splitter1");
  splitter_->setHandleWidth(2);
  splitter_->setChildrenCollapsible(false);
  messages_ = Named(new QPlainTextEdit(splitter_), "ResponseMsg");
  messages_->setTabChangesFocus(true);
  messages_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  TrackMemoLines(messages_);
  // The reply view lays out only what is in view, so a reply of many megabytes on one
  // line shows at once; the TAB key types a tab character there.
  reply_ = Named(new TTextView(splitter_), "Response");
  views_ = Named(new TResponseViews(reply_, splitter_), "ResponseViews");
  connect(views_->Values(), &TValuesView::CaptureWanted, this, &TResponsePage::CaptureWanted);
  views_->SetDesktop(desktop_);
  // An emptied reply view empties the other views too.
  connect(reply_, &TTextView::textChanged, views_, [this] {
    if (reply_->IsEmpty()) views_->Clear();
  });
  // TResponseViews has taken reply_ into its own stack, so the splitter holds two children. Adding
  // them here puts the messages at index 0 and the views at index 1, the order the stretch factor
  // and the sizes rely on.
  splitter_->addWidget(messages_);
  splitter_->addWidget(views_);
  splitter_->setStretchFactor(1, 1);
  splitter_->setSizes({80, 300});
  page->addWidget(splitter_, 1);
  messages_->installEventFilter(this);
}

bool TResponsePage::eventFilter(QObject* watched, QEvent* e) {
  // The height of the messages counts once they are laid out on screen; until the page is
  // first shown they keep the height restored at start-up.
  if (watched == messages_ && e->type() == QEvent::Resize && messages_->isVisible())
    message_height_ = static_cast<QResizeEvent*>(e)->size().height();
  // The filter only observes; the event still goes on to messages_.
  return QWidget::eventFilter(watched, e);
}

// A height of 80 in a splitter 400 high gives {80, 320}. In one of 120, or not yet laid out, the
// views still ask for 100 and QSplitter scales both to the room there is.
void TResponsePage::SetMessageHeight(int height) {
  message_height_ = std::max(1, height);
  splitter_->setSizes({message_height_, std::max(splitter_->height() - message_height_, 100)});
}

std::shared_ptr<const std::string> TResponsePage::ShowReply(const TXMLRPCResponse& response,
                                                            TPreparedReply* prepared, bool beep) {
  // Preparation made for another reply is dropped, and everything below is then worked out here
  // from `response`.
  if (prepared && !prepared->Matches(response)) prepared = nullptr;
  QPalette pal = reply_->palette();
  if (prepared ? prepared->is_fault : response.IsFault()) {
    if (beep)
      for (int i = 0; i < 3; ++i) desktop_.Beep();
    pal.setColor(QPalette::Text, Qt::red);
    AddLine(messages_, Q(prepared ? prepared->fault_line : FaultLine(response)));
  } else {
    if (beep) desktop_.Beep();
    // The palette outlasts a reply, so the colour must be set back after a fault.
    pal.setColor(QPalette::Text, QApplication::palette().color(QPalette::WindowText));
  }
  reply_->setPalette(pal);
  if (const std::string what = WhatTheReplyIs(response.XML()); !what.empty()) emit Status(Q(what));
  std::shared_ptr<const std::string> text;
  if (prepared) {
    text = prepared->display;
    // This and the move of the values below use up `prepared`; the caller must not show it a
    // second time.
    reply_->AddUtf8Line(std::move(prepared->display_lines));
  } else {
    text = std::make_shared<const std::string>(response.GetText());
    reply_->AddUtf8Line(text);
  }
  std::optional<TReplyValues> values;
  if (prepared && prepared->values) values = std::move(prepared->values);
  // Comes after the text is added: a textChanged sent while reply_ is still empty clears the
  // views, which would drop a reply set earlier.
  views_->SetReply(response.SharedXML(), std::move(values));
  return text;
}

void TResponsePage::Clear() {
  messages_->clear();
  reply_->clear();
}

void TResponsePage::ClearReply() {
  reply_->clear();
}

void TResponsePage::AddMessage(const QString& line) {
  AddLine(messages_, line);
}

void TResponsePage::AddReplyLine(const QString& line) {
  reply_->AddLine(line);
}

void TResponsePage::SetWire(const QString& text) {
  views_->SetWire(text);
}

QString TResponsePage::ViewMode() const {
  return views_->Mode();
}

bool TResponsePage::WantsValues() const {
  return views_->WantsValues();
}

void TResponsePage::SetViewMode(const QString& mode) {
  views_->SetMode(mode);
}

// The rows' functions capture this page, so they must not be called once it is gone. Values go
// through the setters, which raise a height below 1 to 1 and turn an unknown view name into Text.
TSettingRows TResponsePage::SettingRows() {
  return {
      {"Position", "ResponseMsgHeight", 8, 8, 80,
       [this](const TSettingValue& v) { SetMessageHeight(std::get<int>(v)); },
       [this] { return TSettingValue(MessageHeight()); }},
      // The view, written only once in use.
      rows::Optional({"config", "ResponseView", 41, 42, std::string("Text"),
                      [this](const TSettingValue& v) { SetViewMode(Q(std::get<std::string>(v))); },
                      [this] { return TSettingValue(S(ViewMode())); }}),
  };
}

}  // namespace brevandt

// The Response page's views and the switch between them.
#include "window/pages/response_views.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <iterator>

#include "window/pages/values_view.h"
#include "window/pages/xml_view.h"
#include "window/widgets/controls.h"
#include "window/widgets/textview.h"

namespace brevandt {

namespace {
const char* const kModes[] = {"Text", "Values", "XML", "Wire"};
}

TResponseViews::TResponseViews(TTextView* text, QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  auto* bar = new QHBoxLayout;
  auto* label = MakeLabel("ResponseViewLabel", "View:", this);
  selector_ = Named(new QComboBox(this), "ResponseView",
                    "Show the reply as its display text, as values or as indented XML, or "
                    "the exchange as it went over the wire.");
  for (const char* m : kModes) selector_->addItem(m);
  label->setBuddy(selector_);
  bar->addWidget(label);
  bar->addWidget(selector_);
  bar->addStretch(1);
  layout->addLayout(bar);
  stack_ = new QStackedWidget(this);
  values_ = Named(new TValuesView(this), "ResponseValues");
  xml_ = Named(new TXmlView(this), "ResponseXml");
  wire_ = Named(new QPlainTextEdit(this), "ResponseWire");
  wire_->setReadOnly(true);
  wire_->setLineWrapMode(QPlainTextEdit::NoWrap);
  wire_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  stack_->addWidget(text);
  stack_->addWidget(values_);
  stack_->addWidget(xml_);
  stack_->addWidget(wire_);
  layout->addWidget(stack_, 1);
  connect(selector_, &QComboBox::currentIndexChanged, this, [this](int index) {
    stack_->setCurrentIndex(index);
    Refresh();
  });
}

QString TResponseViews::Mode() const {
  return selector_->currentText();
}

void TResponseViews::SetMode(const QString& mode) {
  int index = 0;
  for (int i = 0; i < static_cast<int>(std::size(kModes)); ++i)
    if (mode.compare(kModes[i], Qt::CaseInsensitive) == 0) index = i;
  selector_->setCurrentIndex(index);
}

void TResponseViews::SetReply(std::shared_ptr<const std::string> xml,
                              std::optional<TReplyValues> values) {
  reply_ = std::move(xml);
  values_read_ = std::move(values);
  values_stale_ = xml_stale_ = true;
  Refresh();
}

void TResponseViews::Clear() {
  if (!reply_ && !values_stale_ && !xml_stale_) return;
  reply_.reset();
  values_read_.reset();
  values_->Clear();
  xml_->clear();
  values_stale_ = xml_stale_ = false;
}

void TResponseViews::SetWire(const QString& text) {
  wire_->setPlainText(text);
}

void TResponseViews::Refresh() {
  static const std::string kNone;
  const std::string& reply = reply_ ? *reply_ : kNone;
  if (stack_->currentWidget() == values_ && values_stale_) {
    values_stale_ = false;
    if (values_read_) {
      values_->ShowValues(std::move(*values_read_));
      values_read_.reset();
    } else {
      values_->ShowReply(reply);
    }
  } else if (stack_->currentWidget() == xml_ && xml_stale_) {
    xml_stale_ = false;
    xml_->ShowReply(reply);
  }
}

}  // namespace brevandt

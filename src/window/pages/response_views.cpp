// The Response page's views and the switch between them.
#include "window/pages/response_views.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTextCursor>
#include <QTreeView>
#include <QVBoxLayout>
#include <iterator>

#include "window/pages/table_view.h"
#include "window/pages/values_view.h"
#include "window/pages/xml_view.h"
#include "window/widgets/controls.h"
#include "window/widgets/flow_layout.h"
#include "window/widgets/textview.h"

namespace brevandt {

namespace {
// In the order of the stack's pages. The settings keep the name, not the place.
const char* const kModes[] = {"Text", "Values", "XML", "Table", "Wire"};
}  // namespace

TResponseViews::TResponseViews(TTextView* text, QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  auto* bar = new TFlowLayout(nullptr, 4);
  auto* label = MakeLabel("ResponseViewLabel", "View:", this);
  selector_ = Named(new QComboBox(this), "ResponseView",
                    "Show the reply as its display text, as values, as indented XML or as a "
                    "table of its array of structs, or the exchange as it went over the "
                    "wire.");
  // The selector's index is used directly as the stack's index, so kModes and the addWidget calls
  // below must keep the same order. Filling the selector before its signal is connected matters
  // too: the first item changes the current index, and the handler would then use stack_ before it
  // exists.
  for (const char* m : kModes) selector_->addItem(m);
  label->setBuddy(selector_);
  bar->addWidget(label);
  bar->addWidget(selector_);
  bar->addSpacing(10);
  find_ = Named(new QLineEdit(this), "ResponseFind",
                "Find a text in the view shown (Ctrl+F; Enter: the next).");
  find_->setPlaceholderText("Find");
  find_->setClearButtonEnabled(true);
  find_count_ = Named(new QLabel(this), "ResponseFindCount");
  bar->addWidget(find_);
  bar->addWidget(find_count_);
  connect(find_, &QLineEdit::returnPressed, this, &TResponseViews::FindNext);
  // A count made for the former search text no longer applies once the text is edited.
  connect(find_, &QLineEdit::textChanged, find_count_, &QLabel::clear);
  // Ctrl+F in any view: the Values view's own field there, this one elsewhere.
  auto* find = new QAction(this);
  find->setShortcut(QKeySequence::Find);
  // The shortcut works only while the focus is in this widget or a child of it, so Ctrl+F
  // elsewhere in the window stays free.
  find->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  connect(find, &QAction::triggered, this, [this] {
    QLineEdit* field = stack_->currentWidget() == values_ ? values_->FindEdit() : find_;
    field->setFocus();
    field->selectAll();
  });
  addAction(find);
  layout->addLayout(bar);
  stack_ = new QStackedWidget(this);
  values_ = Named(new TValuesView(this), "ResponseValues");
  xml_ = Named(new TXmlView(this), "ResponseXml");
  table_ = Named(new TTableView(this), "ResponseTable", "The reply's array of structs as a table.");
  table_->setAccessibleName("Reply as a table");
  wire_ = Named(new QPlainTextEdit(this), "ResponseWire");
  wire_->setReadOnly(true);
  wire_->setLineWrapMode(QPlainTextEdit::NoWrap);
  wire_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  text_ = text;
  stack_->addWidget(text);
  stack_->addWidget(values_);
  stack_->addWidget(xml_);
  stack_->addWidget(table_);
  stack_->addWidget(wire_);
  layout->addWidget(stack_, 1);
  // Every change of view passes here, by hand or through SetMode, so this is where a view that has
  // fallen behind gets filled. The shared find field hides for Values, which has its own.
  connect(selector_, &QComboBox::currentIndexChanged, this, [this](int index) {
    stack_->setCurrentIndex(index);
    find_->setVisible(stack_->currentWidget() != values_);
    find_count_->setVisible(stack_->currentWidget() != values_);
    find_count_->clear();
    Refresh();
  });
  // A double-clicked array or struct of the table opens in the Values view.
  connect(table_, &TTableView::OpenValue, this, [this](const QString& path) {
    // Must come first: switching runs Refresh at once, which fills the tree that SelectPath then
    // searches.
    SetMode("Values");
    values_->SelectPath(path);
    values_->Tree()->setFocus();
  });
}

QString TResponseViews::Mode() const {
  return selector_->currentText();
}

// "values" gives index 1, and a name not in kModes leaves index 0, Text. Choosing the view already
// shown emits no signal, so nothing is refreshed.
void TResponseViews::SetMode(const QString& mode) {
  int index = 0;
  for (int i = 0; i < static_cast<int>(std::size(kModes)); ++i)
    if (mode.compare(kModes[i], Qt::CaseInsensitive) == 0) index = i;
  selector_->setCurrentIndex(index);
}

// The text and table views search themselves and return their own count; the plain text views are
// searched here. An empty search text leaves their count at zero and does not beep.
void TResponseViews::FindNext() {
  const QString text = find_->text();
  TFindCount count;
  QWidget* shown = stack_->currentWidget();
  if (shown == text_) {
    count = text_->Find(text);
  } else if (shown == table_) {
    count = table_->Find(text);
  } else if (auto* plain = qobject_cast<QPlainTextEdit*>(shown); plain && !text.isEmpty()) {
    // The XML and Wire views: from the selection on, wrapping round.
    count.total = static_cast<int>(plain->toPlainText().count(text, Qt::CaseInsensitive));
    // The search goes on from the cursor. On a miss it starts once more from the top, which also
    // finds a sole match that is already selected.
    if (!plain->find(text)) {
      plain->moveCursor(QTextCursor::Start);
      plain->find(text);
    }
    // The ordinal is the number of matches before the selected one, plus one. In "abc abc abc"
    // with the second match selected, the selection starts at 4, one match lies before it, and the
    // result is 2 of 3.
    const QString before = plain->toPlainText().left(plain->textCursor().selectionStart());
    count.ordinal = count.total ? static_cast<int>(before.count(text, Qt::CaseInsensitive)) + 1 : 0;
  }
  find_count_->setText(FindCountText(text, count));
  if (!text.isEmpty() && count.total == 0) QApplication::beep();
}

// These are the two views that Refresh fills through ReadValues; another view that uses ReadValues
// must be added here too.
bool TResponseViews::WantsValues() const {
  return stack_->currentWidget() == values_ || stack_->currentWidget() == table_;
}

void TResponseViews::SetDesktop(TDesktop& desktop) {
  table_->SetDesktop(&desktop);
  values_->SetDesktop(&desktop);
}

void TResponseViews::SetReply(std::shared_ptr<const std::string> xml,
                              std::optional<TReplyValues> values) {
  // A count belongs to the text it was made in.
  find_count_->clear();
  reply_ = std::move(xml);
  values_read_.reset();
  if (values) values_read_ = std::make_shared<const TReplyValues>(std::move(*values));
  // Marks the views instead of filling them, so a reply that arrives while Text is shown costs no
  // parsing here. Refresh then fills just the view on screen, if it is one of the three.
  values_stale_ = xml_stale_ = table_stale_ = true;
  Refresh();
}

void TResponseViews::Clear() {
  find_count_->clear();
  // With no reply held and no view waiting, there is nothing to empty, so repeated calls cost
  // little. The Wire view is left alone, since its text is set separately through SetWire.
  if (!reply_ && !values_stale_ && !xml_stale_ && !table_stale_) return;
  reply_.reset();
  values_read_.reset();
  values_->Clear();
  xml_->clear();
  table_->Clear();
  // The views now match the absent reply, so switching to one of them does not start a read.
  values_stale_ = xml_stale_ = table_stale_ = false;
}

void TResponseViews::SetWire(const QString& text) {
  if (stack_->currentWidget() == wire_) find_count_->clear();
  wire_->setPlainText(text);
}

// Keeps the result until Refresh lets it go, so the second view to ask gets the same object.
// Without a reply an empty text is read; the static string lets the conditional yield a reference
// either way, without copying the reply.
std::shared_ptr<const TReplyValues> TResponseViews::ReadValues() {
  static const std::string kNone;
  if (!values_read_)
    values_read_ =
        std::make_shared<const TReplyValues>(TReplyValues::Read(reply_ ? *reply_ : kNone));
  return values_read_;
}

// Brings the view on screen up to date, if it is marked stale. For a reply set without values
// while Text is shown, choosing Values parses it and keeps values_read_, because table_stale_ is
// still true; choosing Table later reuses that object, and the last line then releases it.
void TResponseViews::Refresh() {
  static const std::string kNone;
  if (stack_->currentWidget() == values_ && values_stale_) {
    values_stale_ = false;
    values_->ShowValues(ReadValues());
  } else if (stack_->currentWidget() == table_ && table_stale_) {
    table_stale_ = false;
    table_->ShowValues(ReadValues());
  } else if (stack_->currentWidget() == xml_ && xml_stale_) {
    xml_stale_ = false;
    xml_->ShowReply(reply_ ? *reply_ : kNone);
  }
  // Once both views hold the values, they alone keep them.
  if (!values_stale_ && !table_stale_) values_read_.reset();
}

}  // namespace brevandt

#include "window/pages/params_editor.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QShortcut>
#include <QTableWidget>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdint>
#include <utility>

#include "exchange/json_values.h"
#include "exchange/variables.h"
#include "window/widgets/controls.h"
#include "xmlrpc/value_reader.h"
#include "xmlrpc/value_writer.h"

namespace brevandt {

namespace {

using xmlrpc::Type;
using xmlrpc::Value;

const QColor kBadCell(255, 215, 215);

std::string Compact(const Json& json) {
  return json.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

// A value as its cell shows it: a boolean as true or false, base64 as canonical base64, a
// struct or an array as JSON on one line, nil as nothing.
QString CellText(const Value& v) {
  if (v.type() == Type::Array || v.type() == Type::Struct) return Q(Compact(ValueToJson(v)));
  return Q(xmlrpc::ScalarText(v));
}

std::string Trimmed(const QString& text) {
  return S(text.trimmed());
}

// The types whose whole text may be a {{name}} reference, which the variable's text fills
// when the call is sent.
bool TakesReference(const std::string& type) {
  return type == "int" || type == "i8" || type == "boolean" || type == "double" ||
         type == "dateTime.iso8601" || type == "base64";
}

// True when the text holds a reference that is put in when the call is sent.
bool HoldsReference(std::string_view text) {
  return !ReferencedNames(text).empty();
}

// XML on one line, as a cell shows it: each line break goes with the blanks around it.
QString Packed(std::string_view xml) {
  std::string out;
  out.reserve(xml.size());
  for (std::size_t i = 0; i < xml.size(); ++i) {
    if (xml[i] != '\r' && xml[i] != '\n') {
      out += xml[i];
      continue;
    }
    while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
    while (i + 1 < xml.size() &&
           (xml[i + 1] == ' ' || xml[i + 1] == '\t' || xml[i + 1] == '\r' || xml[i + 1] == '\n'))
      ++i;
  }
  return Q(out);
}

// The call `written` by the writer, each param that has a source given its <value> element
// as the source holds it; those params were written as nil, a <value> element on one line.
// The writer escapes "<" in every text, so "<param>" in what it wrote is always a param's tag.
template <typename Params>
std::string WithSources(const std::string& written, const Params& params) {
  std::string out;
  out.reserve(written.size());
  std::size_t done = 0, at = 0;
  for (const auto& p : params) {
    at = written.find("<value>", written.find("<param>", at));
    if (p.source.empty()) continue;
    const std::size_t end = written.find("</value>", at) + std::string_view("</value>").size();
    out.append(written, done, at - done);
    out += p.source;
    done = at = end;
  }
  out.append(written, done);
  return out;
}

// Reads a cell's text as a value of the type; an empty return is success, anything else
// says what is wrong. Blanks around a text that is not a string do not count.
QString ReadCell(const std::string& type, const QString& text, Value& out) {
  const std::string typed =
      type == "string" || type == "struct" || type == "array" ? S(text) : Trimmed(text);
  if (std::string why = ReadTypedText(type, typed, out); !why.empty())
    return Q(type == "int" && why.find("range") != std::string::npos ? why + " (choose i8)" : why);
  // What the writer refuses (a character XML cannot carry) is the cell's fault.
  try {
    xmlrpc::WriteCall("m", {out}, xmlrpc::Layout::Compact);
  } catch (const xmlrpc::WriteError& e) {
    return Q(e.what());
  }
  return {};
}

}  // namespace

const std::vector<QString>& TParamsEditor::TypeNames() {
  static const std::vector<QString> names = {
      "int",    "i8",     "boolean", "string", "double", "dateTime.iso8601",
      "base64", "struct", "array",   "nil"};
  return names;
}

TParamsEditor::TParamsEditor(QPlainTextEdit* request, QWidget* parent)
    : QWidget(parent), request_(request) {
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  box->setSpacing(2);

  auto* top = new QHBoxLayout;
  top->setContentsMargins(0, 0, 0, 0);
  auto* method_label = MakeLabel("ParamsMethodLabel", "&Method:", this);
  method_ = Named(new QLineEdit(this), "ParamsMethod", "The name of the method called.");
  method_label->setBuddy(method_);
  auto tool = [this](const char* name, const QString& caption, const QString& hint) {
    auto* b = Named(new QToolButton(this), name, hint);
    b->setText(caption);
    b->setToolTip(hint);
    return b;
  };
  add_ = tool("ParamsAdd", "Add", "Add a parameter after the current one (Insert).");
  remove_ = tool("ParamsRemove", "Remove", "Remove the current parameter (Delete).");
  up_ = tool("ParamsUp", "Up", "Move the current parameter up (Alt+Up).");
  down_ = tool("ParamsDown", "Down", "Move the current parameter down (Alt+Down).");
  top->addWidget(method_label);
  top->addWidget(method_, 1);
  for (QToolButton* b : {add_, remove_, up_, down_}) top->addWidget(b);
  box->addLayout(top);

  table_ = Named(new QTableWidget(0, kColumns, this), "ParamsTable",
                 "The call's parameters: a struct or an array as JSON, base64 as base64 text.");
  table_->setHorizontalHeaderLabels({"Type", "Value"});
  // Wide enough for the longest type name; sizing the column to its contents would measure
  // every row at each change.
  FitTypeColumn();
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->setWordWrap(false);
  table_->setItemDelegateForColumn(kType, new TTypeDelegate(table_));
  // Tab leaves the table for the next control; the arrow keys move between cells.
  table_->setTabKeyNavigation(false);
  box->addWidget(table_, 1);

  message_ = Named(new QLabel(this), "ParamsMessage");
  message_->setWordWrap(true);
  message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  message_->setStyleSheet("color: #b00000;");
  box->addWidget(message_);

  read_timer_.setSingleShot(true);
  read_timer_.setInterval(kReadDelayMs);
  connect(&read_timer_, &QTimer::timeout, this, &TParamsEditor::ReadText);
  connect(request_, &QPlainTextEdit::textChanged, this, &TParamsEditor::TextChanged);
  connect(table_, &QTableWidget::itemChanged, this, &TParamsEditor::ItemChanged);
  connect(method_, &QLineEdit::textChanged, this, &TParamsEditor::MethodEdited);
  connect(method_, &QLineEdit::editingFinished, this, &TParamsEditor::MethodDone);
  connect(add_, &QToolButton::clicked, this, &TParamsEditor::AddParam);
  connect(remove_, &QToolButton::clicked, this, &TParamsEditor::RemoveParam);
  connect(up_, &QToolButton::clicked, this, [this] { MoveParam(-1); });
  connect(down_, &QToolButton::clicked, this, [this] { MoveParam(1); });
  auto key = [this](QKeySequence keys, auto slot) {
    auto* s = new QShortcut(keys, table_);
    s->setContext(Qt::WidgetShortcut);
    connect(s, &QShortcut::activated, this, slot);
  };
  key(QKeySequence(Qt::Key_Insert), [this] { AddParam(); });
  key(QKeySequence(Qt::Key_Delete), [this] { RemoveParam(); });
  key(QKeySequence(Qt::ALT | Qt::Key_Up), [this] { MoveParam(-1); });
  key(QKeySequence(Qt::ALT | Qt::Key_Down), [this] { MoveParam(1); });
  SetReadable(false, {});
}

void TParamsEditor::FitTypeColumn() {
  table_->setColumnWidth(kType, table_->fontMetrics().horizontalAdvance("dateTime.iso8601") + 30);
}

void TParamsEditor::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  if (e->type() == QEvent::FontChange) FitTypeColumn();
}

void TParamsEditor::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  if (text_unread_) ReadText();
}

void TParamsEditor::TextChanged() {
  if (writing_) return;
  // Hidden, the editor only notes that the text needs reading once it shows.
  if (!isVisible()) {
    text_unread_ = true;
    read_timer_.stop();
    return;
  }
  read_timer_.start();
}

void TParamsEditor::ReadText() {
  read_timer_.stop();
  text_unread_ = false;
  const std::string text = MemoText(request_);
  text_size_ = text.size();
  method_waits_ = false;
  unchecked_ = !unchecked_text_.isEmpty() && request_->toPlainText() == unchecked_text_;
  if (unchecked_) {
    SetReadable(false,
                "Write a call in the request text, load one, or use New request on the "
                "Introspection page: its parameters show here.");
    return;
  }
  if (text.size() > kMaxText) {
    SetReadable(false, QString("The request text is too large for the table (%1 MB): edit it "
                               "as text.")
                           .arg(static_cast<double>(text.size()) / 1e6, 0, 'f', 1));
    return;
  }
  xmlrpc::Message call;
  std::vector<xmlrpc::ParamSource> sources;
  try {
    call = ReadRequestTemplate(text, &sources);
  } catch (const std::exception& e) {
    SetReadable(false, "The request text does not read as a call: " + Q(e.what()) +
                           ". The table waits until it does.");
    return;
  }
  if (call.kind != xmlrpc::Message::Kind::Call) {
    SetReadable(false, "The request text is a methodResponse, not a methodCall.");
    return;
  }
  Fill(call.method_name, std::move(call.params), text, sources);
  SetReadable(true, {});
}

void TParamsEditor::Fill(const std::string& method, std::vector<Value> params,
                         const std::string& text, const std::vector<xmlrpc::ParamSource>& sources) {
  filling_ = true;
  // Typing in the text leaves the table where it was: the current cell and the scrolling.
  const int row = table_->currentRow(), column = table_->currentColumn();
  const int scrolled = table_->verticalScrollBar()->value();
  params_.clear();
  for (std::size_t i = 0; i < params.size(); ++i) {
    Param p{std::move(params[i]), {}};
    if (i < sources.size()) {
      const xmlrpc::ParamSource& at = sources[i];
      const std::string_view xml = std::string_view(text).substr(at.begin, at.end - at.begin);
      if (HoldsReference(xml)) {
        // Shown as written: a typed scalar's reference with its type, a struct or an array
        // as its XML (its values may be placeholders), a string as it is.
        p.refers = true;
        p.source = std::string(xml);
        p.shown = !at.stand_in.empty()    ? Q(at.stand_in)
                  : p.value.IsComposite() ? Packed(xml)
                                          : CellText(p.value);
      }
    }
    params_.push_back(std::move(p));
  }
  method_->setText(Q(method));
  table_->setRowCount(static_cast<int>(params_.size()));
  for (int r = 0; r < table_->rowCount(); ++r) FillRow(r);
  if (row >= 0 && row < table_->rowCount()) table_->setCurrentCell(row, std::max(column, 0));
  table_->verticalScrollBar()->setValue(scrolled);
  written_error_.clear();
  filling_ = false;
}

void TParamsEditor::FillRow(int row) {
  const bool was_filling = std::exchange(filling_, true);
  const Param& p = params_[static_cast<std::size_t>(row)];
  // The row's cells are kept (a cell may be the one whose edit is being taken).
  auto cell = [&](int column) {
    QTableWidgetItem* item = table_->item(row, column);
    if (!item) table_->setItem(row, column, item = new QTableWidgetItem);
    return item;
  };
  QTableWidgetItem* type = cell(kType);
  type->setText(Q(std::string(xmlrpc::TypeName(p.value.type()))));
  type->setFlags(p.refers ? type->flags() & ~Qt::ItemIsEditable
                          : type->flags() | Qt::ItemIsEditable);
  ShowValue(cell(kValue), p);
  filling_ = was_filling;
}

void TParamsEditor::ShowValue(QTableWidgetItem* cell, const Param& p) {
  const bool was_filling = std::exchange(filling_, true);
  const Value& v = p.value;
  QString text = p.refers ? p.shown : CellText(v);
  QString tip;
  bool editable = v.type() != Type::Nil && !p.refers;
  if (p.refers) {
    QStringList names;
    for (const std::string& name : ReferencedNames(p.source.empty() ? S(p.shown) : p.source))
      names << "{{" + Q(name) + "}}";
    tip = "Holds " + names.join(", ") +
          ", put in when the call is sent: edit it in the request text.";
  }
  // A cell shows the start of a long value only (drawing megabytes on one line takes
  // seconds), and such a value is edited in the text.
  if (text.size() > kMaxCellText) {
    if (!p.refers)
      tip = QString("%1 characters: too long to edit here; edit it in the request text.")
                .arg(text.size());
    text.truncate(kMaxCellText);
    text += QChar(0x2026);
    editable = false;
  }
  cell->setText(text);
  cell->setToolTip(tip);
  cell->setData(Qt::BackgroundRole, QVariant());
  cell->setFlags(editable ? cell->flags() | Qt::ItemIsEditable
                          : cell->flags() & ~Qt::ItemIsEditable);
  filling_ = was_filling;
}

void TParamsEditor::ItemChanged(QTableWidgetItem* item) {
  if (filling_ || !readable_) return;
  if (Stale()) return;
  const int row = item->row();
  if (row < 0 || row >= static_cast<int>(params_.size())) return;
  Param& p = params_[static_cast<std::size_t>(row)];
  // A parameter that holds a reference is edited in the text only: its cells show it again.
  if (p.refers) return FillRow(row);
  const std::string type = S(table_->item(row, kType)->text());
  QTableWidgetItem* cell = table_->item(row, kValue);
  Value v;
  filling_ = true;
  if (item->column() == kType) {
    // A new type keeps the value's text where it reads as that type.
    const QString current = p.error.isEmpty() ? CellText(p.value) : cell->text();
    if (!ReadCell(type, current, v).isEmpty()) v = xmlrpc::PlaceholderOf(type);
    p = {v, {}};
    ShowValue(cell, p);
  } else if (TakesReference(type) && IsWholeReference(S(cell->text()))) {
    p = TypedReference(type, cell->text().trimmed());
    FillRow(row);
  } else {
    // A value that reads shows as it is written (" 42 " as 42, JSON on one line).
    p.error = ReadCell(type, cell->text(), v);
    if (p.error.isEmpty()) {
      p = ValueWithReference(std::move(v));
      FillRow(row);
    } else {
      cell->setData(Qt::BackgroundRole, QVariant(kBadCell));
      cell->setToolTip(p.error);
    }
  }
  filling_ = false;
  WriteText();
}

TParamsEditor::Param TParamsEditor::TypedReference(const std::string& type,
                                                   const QString& typed) const {
  Param p{xmlrpc::PlaceholderOf(type), {}};
  p.refers = true;
  p.shown = typed;
  // The type's element as the dialect writes it, the reference its text.
  const std::string content = xmlrpc::WriteValueContent(p.value, dialect_);
  const std::size_t open = content.find('>') + 1, close = content.rfind("</");
  p.source = "<value>" + content.substr(0, open) + S(typed) + content.substr(close) + "</value>";
  return p;
}

TParamsEditor::Param TParamsEditor::ValueWithReference(Value value) const {
  Param p{std::move(value), {}};
  // A text holding a reference, anywhere in the value, takes no more edits in the table, as
  // when it is read from the text. The value itself is written: it holds the reference.
  if (p.value.type() == Type::String || p.value.IsComposite()) {
    const std::string xml = "<value>" + xmlrpc::WriteValueContent(p.value, dialect_) + "</value>";
    if (HoldsReference(xml)) {
      p.refers = true;
      p.shown = p.value.IsComposite() ? Q(xml) : CellText(p.value);
    }
  }
  return p;
}

void TParamsEditor::MethodEdited() {
  if (filling_ || !readable_) return;
  if (Stale()) return;
  // A large call is written once the name is typed, not at every key.
  if (text_size_ > kMaxUndoText) {
    method_waits_ = true;
    ShowState();
    return;
  }
  WriteText();
}

void TParamsEditor::MethodDone() {
  if (method_waits_ && readable_ && !Stale()) WriteText();
}

bool TParamsEditor::Stale() {
  if (!Pending() && !text_unread_) return false;
  ReadText();
  return true;
}

void TParamsEditor::WriteText() {
  written_error_.clear();
  method_waits_ = false;
  for (const Param& p : params_) {
    if (!p.error.isEmpty()) {
      ShowState();
      return;
    }
  }
  // A parameter that holds a reference is written as the text held it: never its
  // placeholder, nor a value a variable put in.
  std::vector<Value> values;
  values.reserve(params_.size());
  bool sources = false;
  for (const Param& p : params_) {
    values.push_back(p.source.empty() ? p.value : Value::Nil());
    sources = sources || !p.source.empty();
  }
  std::string text;
  try {
    text = xmlrpc::AsEditorText(
        xmlrpc::WriteCall(S(method_->text()), values, xmlrpc::Layout::Indented, dialect_),
        dialect_);
    if (sources) text = WithSources(text, params_);
  } catch (const std::exception& e) {
    written_error_ = "The call cannot be written: " + Q(e.what());
    ShowState();
    return;
  }
  writing_ = true;
  if (text.size() + static_cast<std::size_t>(request_->document()->characterCount()) <=
      kMaxUndoText) {
    // Replaced as one edit, so that Undo in the text takes it back.
    QTextCursor all(request_->document());
    all.select(QTextCursor::Document);
    all.insertText(ForMemo(text));
  } else {
    // A large text is put in whole: the text box would keep every text replaced for Undo,
    // megabytes at each edit.
    request_->setPlainText(ForMemo(text));
  }
  writing_ = false;
  text_size_ = text.size();
  ShowState();
}

void TParamsEditor::AddParam() {
  if (!readable_ || Stale()) return;
  const int row = table_->currentRow() < 0 ? table_->rowCount() : table_->currentRow() + 1;
  params_.insert(params_.begin() + row, {Value::String(""), {}});
  filling_ = true;
  table_->insertRow(row);
  FillRow(row);
  filling_ = false;
  table_->setCurrentCell(row, kValue);
  WriteText();
}

void TParamsEditor::RemoveParam() {
  if (!readable_ || Stale()) return;
  const int row = table_->currentRow();
  if (row < 0 || row >= static_cast<int>(params_.size())) return;
  params_.erase(params_.begin() + row);
  filling_ = true;
  table_->removeRow(row);
  filling_ = false;
  WriteText();
}

void TParamsEditor::MoveParam(int by) {
  if (!readable_ || Stale()) return;
  const int row = table_->currentRow();
  const int to = row + by;
  if (row < 0 || to < 0 || to >= static_cast<int>(params_.size())) return;
  const int column = std::max(table_->currentColumn(), 0);
  // A row moves with its cells as they stand, a cell that does not read included.
  filling_ = true;
  for (int c = 0; c < kColumns; ++c) {
    QTableWidgetItem* a = table_->takeItem(row, c);
    QTableWidgetItem* b = table_->takeItem(to, c);
    table_->setItem(row, c, b);
    table_->setItem(to, c, a);
  }
  filling_ = false;
  std::swap(params_[static_cast<std::size_t>(row)], params_[static_cast<std::size_t>(to)]);
  table_->setCurrentCell(to, column);
  WriteText();
}

void TParamsEditor::SetReadable(bool readable, const QString& why) {
  readable_ = readable;
  unreadable_ = why;
  method_->setReadOnly(!readable);
  table_->setEditTriggers(readable ? QAbstractItemView::DoubleClicked |
                                         QAbstractItemView::EditKeyPressed |
                                         QAbstractItemView::AnyKeyPressed
                                   : QAbstractItemView::NoEditTriggers);
  for (QToolButton* b : {add_, remove_, up_, down_}) b->setEnabled(readable);
  ShowState();
}

void TParamsEditor::FinishEditing() {
  // An open editor is the view's child over the current cell.
  if (const QModelIndex at = table_->currentIndex(); at.isValid()) {
    for (QObject* child : table_->viewport()->children()) {
      auto* editor = qobject_cast<QWidget*>(child);
      if (!editor || !editor->isVisible() || !editor->geometry().intersects(table_->visualRect(at)))
        continue;
      QAbstractItemDelegate* delegate = table_->itemDelegateForIndex(at);
      emit delegate->commitData(editor);
      emit delegate->closeEditor(editor, QAbstractItemDelegate::NoHint);
      break;
    }
  }
  if (method_waits_) MethodDone();
  if (isVisibleTo(parentWidget()) && Pending()) ReadText();
}

QString TParamsEditor::InvalidCell() const {
  if (!readable_ || !isVisibleTo(parentWidget())) return {};
  for (std::size_t i = 0; i < params_.size(); ++i) {
    if (params_[i].error.isEmpty()) continue;
    return QString("Parameter %1 (%2): %3")
        .arg(i + 1)
        .arg(table_->item(static_cast<int>(i), kType)->text(), params_[i].error);
  }
  return {};
}

void TParamsEditor::ShowState() {
  QString text = unreadable_;
  if (readable_) {
    for (std::size_t i = 0; i < params_.size(); ++i) {
      if (params_[i].error.isEmpty()) continue;
      text = QString(
                 "Parameter %1 (%2): %3. The request text stays as it was until the value "
                 "is corrected.")
                 .arg(i + 1)
                 .arg(table_->item(static_cast<int>(i), kType)->text(), params_[i].error);
      break;
    }
    if (text.isEmpty()) text = written_error_;
    if (text.isEmpty() && method_waits_)
      text =
          "A large call: the method name goes into the request text when you press Enter "
          "or leave the field.";
  }
  message_->setText(text);
  // A hint in the text's colour; what is wrong in red.
  message_->setStyleSheet(unchecked_ && !readable_ ? QString() : QString("color: #b00000;"));
  message_->setVisible(!text.isEmpty());
}

QWidget* TTypeDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                     const QModelIndex&) const {
  auto* combo = new QComboBox(parent);
  for (const QString& name : TParamsEditor::TypeNames()) combo->addItem(name);
  // A choice takes effect at once.
  connect(combo, &QComboBox::activated, this, [this, combo] {
    auto* self = const_cast<TTypeDelegate*>(this);
    emit self->commitData(combo);
    emit self->closeEditor(combo);
  });
  return combo;
}

void TTypeDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  auto* combo = static_cast<QComboBox*>(editor);
  combo->setCurrentIndex(std::max(0, combo->findText(index.data().toString())));
}

void TTypeDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                 const QModelIndex& index) const {
  model->setData(index, static_cast<QComboBox*>(editor)->currentText());
}

}  // namespace brevandt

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

// Reads a cell's text as a value of the type; an empty return is success, anything else
// says what is wrong.
QString ReadCell(const std::string& type, const QString& text, Value& out) {
  if (type == "string") {
    out = Value::String(S(text));
  } else if (type == "int" || type == "i8") {
    const bool wide = type == "i8";
    std::int64_t i = 0;
    const xmlrpc::NumberRead read =
        wide ? xmlrpc::ReadInteger(Trimmed(text), INT64_MIN, INT64_MAX, i)
             : xmlrpc::ReadInteger(Trimmed(text), INT32_MIN, INT32_MAX, i);
    if (read == xmlrpc::NumberRead::OutOfRange)
      return wide ? "outside the 64-bit range" : "outside the 32-bit range (choose i8)";
    if (read != xmlrpc::NumberRead::Ok) return "not a whole number";
    out = wide ? Value::I8(i) : Value::Int(static_cast<std::int32_t>(i));
  } else if (type == "boolean") {
    const QString b = text.trimmed().toLower();
    if (b == "true" || b == "1") {
      out = Value::Boolean(true);
    } else if (b == "false" || b == "0") {
      out = Value::Boolean(false);
    } else {
      return "not a boolean (true, false, 1 or 0)";
    }
  } else if (type == "double") {
    double d = 0;
    const xmlrpc::NumberRead read = xmlrpc::ReadDouble(Trimmed(text), d);
    if (read == xmlrpc::NumberRead::OutOfRange) return "out of the double range";
    if (read != xmlrpc::NumberRead::Ok) return "not a number";
    out = Value::Double(d);
  } else if (type == "dateTime.iso8601") {
    const std::string t = Trimmed(text);
    if (!xmlrpc::IsDateTimeText(t)) return "not a date and time (YYYYMMDDTHH:MM:SS)";
    out = Value::DateTime(t);
  } else if (type == "base64") {
    std::string bytes;
    if (!xmlrpc::DecodeBase64(Trimmed(text), bytes)) return "not base64";
    out = Value::Base64(std::move(bytes));
  } else if (type == "struct" || type == "array") {
    const bool is_struct = type == "struct";
    try {
      out = ParseJsonValue(S(text));
    } catch (const std::exception& e) {
      return QString("not JSON: ") + Q(e.what());
    }
    if (out.type() != (is_struct ? Type::Struct : Type::Array))
      return is_struct ? "not a JSON object ({\"name\": value, ...})"
                       : "not a JSON array ([value, ...])";
  } else if (type == "nil") {
    out = Value::Nil();
  } else {
    return "an unknown type";
  }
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
  if (text.size() > kMaxText) {
    SetReadable(false, QString("The request text is too large for the table (%1 MB): edit it "
                               "as text.")
                           .arg(static_cast<double>(text.size()) / 1e6, 0, 'f', 1));
    return;
  }
  xmlrpc::Message call;
  try {
    call = xmlrpc::ReadMessage(text);
  } catch (const std::exception& e) {
    SetReadable(false, "The request text does not read as a call: " + Q(e.what()) +
                           ". The table waits until it does.");
    return;
  }
  if (call.kind != xmlrpc::Message::Kind::Call) {
    SetReadable(false, "The request text is a methodResponse, not a methodCall.");
    return;
  }
  Fill(call.method_name, std::move(call.params));
  SetReadable(true, {});
}

void TParamsEditor::Fill(const std::string& method, std::vector<Value> params) {
  filling_ = true;
  // Typing in the text leaves the table where it was: the current cell and the scrolling.
  const int row = table_->currentRow(), column = table_->currentColumn();
  const int scrolled = table_->verticalScrollBar()->value();
  params_.clear();
  for (Value& v : params) params_.push_back({std::move(v), {}});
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
  table_->setItem(row, kType,
                  new QTableWidgetItem(Q(std::string(xmlrpc::TypeName(p.value.type())))));
  auto* value = new QTableWidgetItem;
  table_->setItem(row, kValue, value);
  ShowValue(value, p.value);
  filling_ = was_filling;
}

void TParamsEditor::ShowValue(QTableWidgetItem* cell, const Value& v) {
  const bool was_filling = std::exchange(filling_, true);
  QString text = CellText(v);
  QString tip;
  bool editable = v.type() != Type::Nil;
  // A cell shows the start of a long value only (drawing megabytes on one line takes
  // seconds), and such a value is edited in the text.
  if (text.size() > kMaxCellText) {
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
  const std::string type = S(table_->item(row, kType)->text());
  QTableWidgetItem* cell = table_->item(row, kValue);
  Value v;
  filling_ = true;
  if (item->column() == kType) {
    // A new type keeps the value's text where it reads as that type.
    const QString current = p.error.isEmpty() ? CellText(p.value) : cell->text();
    if (!ReadCell(type, current, v).isEmpty()) v = xmlrpc::PlaceholderOf(type);
    p = {v, {}};
    ShowValue(cell, v);
  } else {
    // A value that reads shows as it is written (" 42 " as 42, JSON on one line).
    p.error = ReadCell(type, cell->text(), v);
    if (p.error.isEmpty()) {
      p.value = std::move(v);
      ShowValue(cell, p.value);
    } else {
      cell->setData(Qt::BackgroundRole, QVariant(kBadCell));
      cell->setToolTip(p.error);
    }
  }
  filling_ = false;
  WriteText();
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
  std::vector<Value> values;
  values.reserve(params_.size());
  for (const Param& p : params_) values.push_back(p.value);
  std::string text;
  try {
    text = xmlrpc::AsEditorText(
        xmlrpc::WriteCall(S(method_->text()), values, xmlrpc::Layout::Indented, dialect_),
        dialect_);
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

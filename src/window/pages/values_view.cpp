// The Values view: a lazy tree model over the value model, and the widget around it.
#include "window/pages/values_view.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QSaveFile>
#include <QStringList>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>

#include "exchange/json_values.h"
#include "exchange/result_text.h"
#include "exchange/value_path.h"
#include "window/pages/cell_text.h"
#include "window/widgets/controls.h"
#include "window/widgets/desktop.h"
#include "window/widgets/flow_layout.h"
#include "xmlrpc/value_reader.h"

namespace brevandt {

namespace {

// A scalar's text is cut to this many characters in the Value column; Copy value gives
// all of it.
constexpr int kShownChars = 1000;
// A struct's row names this many of its scalar members, each cut to this many characters.
constexpr int kSummaryMembers = 3;
constexpr int kSummaryChars = 40;

// Makes the one-line text of the Value column, so a composite gets a count and a scalar gets its
// own text cut to kShownChars. The count covers the whole array or struct, however few members the
// summary names. Counts of 0 and 2 take the plural "s", a count of 1 does not.
QString RowText(const xmlrpc::Value& v) {
  if (v.type() == xmlrpc::Type::Array) {
    const auto n = v.Items().size();
    return QString("%1 item%2").arg(n).arg(n == 1 ? "" : "s");
  }
  if (v.type() == xmlrpc::Type::Struct) {
    const auto n = v.Members().size();
    QString s = QString("%1 member%2").arg(n).arg(n == 1 ? "" : "s");
    // Which record it is: its first few scalar members, each cut short; a line break in
    // them reads as a blank.
    QStringList shown;
    // A struct with an integer uid of 7 and a nested array reads like "2 members: uid=7": the
    // array is counted but not named. Composites and base64 are passed over without using up one
    // of the three places, so a scalar further down can still be shown.
    for (const xmlrpc::Member& m : v.Members()) {
      if (m.value.IsComposite() || m.value.type() == xmlrpc::Type::Base64) continue;
      QString one =
          CellText(m.name, kSummaryChars, ' ') + "=" + CellText(m.value, kSummaryChars, ' ');
      // Name and value were each cut to 40 characters, so with the "=" the pair can still be about
      // twice that. This second cut bounds the pair as a whole: a name of 10 and a value of 35
      // make 46 characters, which become 40 and an ellipsis.
      if (one.size() > kSummaryChars) one = one.left(kSummaryChars) + QChar(0x2026);
      shown << one;
      if (shown.size() == kSummaryMembers) break;
    }
    if (!shown.isEmpty()) s += ": " + shown.join(", ");
    return s;
  }
  return CellText(v, kShownChars);
}

}  // namespace

// A row of the tree. The root holds the message's top-level values; a node's children are
// made one by one as the view asks for them.
struct TValuesModel::Node {
  // Null for the root only; parent() and PathOf() climb these links and stop there.
  Node* parent = nullptr;
  int row = 0;
  std::string name;  // member name, "params[i]", "[i]"
  // Points into the message that message_ keeps alive, and is not owned here. It stays null in the
  // root, so code must test for the root before reading it.
  const xmlrpc::Value* value = nullptr;
  // Empty means not sized yet. Once sized, it has a slot for each child, and a null slot is a row
  // that has not been asked for.
  mutable std::vector<std::unique_ptr<Node>> children;  // sized on first use
  // The root's own rows.
  std::vector<std::pair<std::string, const xmlrpc::Value*>> top;
};

TValuesModel::TValuesModel(QObject* parent)
    : QAbstractItemModel(parent), root_(std::make_unique<Node>()) {}

TValuesModel::~TValuesModel() = default;

void TValuesModel::SetMessage(xmlrpc::Message message) {
  SetMessage(std::make_shared<const xmlrpc::Message>(std::move(message)));
}

// Replaces the tree between beginResetModel and endResetModel, since the indexes a view holds
// carry raw Node pointers that die with the old root. The message must not be null, as it is read
// at once. Only the top rows are listed here; deeper nodes wait for Child().
void TValuesModel::SetMessage(std::shared_ptr<const xmlrpc::Message> message) {
  beginResetModel();
  message_ = std::move(message);
  // A fresh root drops the whole old tree of nodes, whose value pointers led into the former
  // message.
  root_ = std::make_unique<Node>();
  const xmlrpc::Message& m = *message_;
  if (m.kind == xmlrpc::Message::Kind::Fault) {
    // The code and the string first, any further members after them.
    if (m.fault.type() == xmlrpc::Type::Struct) {
      // These two come first whatever their order in the fault, and a missing one is left out. The
      // loop below skips both names so that they are not listed twice.
      for (const char* key : {"faultCode", "faultString"})
        if (const xmlrpc::Value* v = m.fault.Find(key)) root_->top.emplace_back(key, v);
      for (const xmlrpc::Member& member : m.fault.Members())
        if (member.name != "faultCode" && member.name != "faultString")
          root_->top.emplace_back(member.name, &member.value);
    }
  } else {
    // The name is what the Name column shows, such as "params[0]". PathOf() goes by the row number
    // instead and calls that same row "result".
    for (std::size_t i = 0; i < m.params.size(); ++i)
      root_->top.emplace_back("params[" + std::to_string(i) + "]", &m.params[i]);
  }
  endResetModel();
}

// Shows an empty message instead of dropping the pointer, so Message() is null only until the
// first SetMessage or Clear.
void TValuesModel::Clear() {
  SetMessage(xmlrpc::Message{});
}

// An invalid index is how Qt names the invisible root, so it maps to root_. Other indexes must
// come from this model and from after its last reset, since their pointer is used unchecked.
TValuesModel::Node* TValuesModel::NodeOf(const QModelIndex& index) const {
  return index.isValid() ? static_cast<Node*>(index.internalPointer()) : root_.get();
}

// Counts from the message itself and not from the nodes made so far, so asking for a count creates
// nothing. The root is tested first because its value is null.
int TValuesModel::ChildCount(const Node* node) const {
  if (node == root_.get()) return static_cast<int>(node->top.size());
  if (node->value->type() == xmlrpc::Type::Array)
    return static_cast<int>(node->value->Items().size());
  if (node->value->type() == xmlrpc::Type::Struct)
    return static_cast<int>(node->value->Members().size());
  return 0;
}

// Makes the node on first request and returns the same one afterwards, so that index() gives equal
// indexes for the same cell. A row outside the range gives null.
TValuesModel::Node* TValuesModel::Child(Node* parent, int row) const {
  if (row < 0 || row >= ChildCount(parent)) return nullptr;
  // The range check above has passed, so the count is at least 1 and this resize happens once per
  // node. Nodes live behind unique_ptr, so the pointers handed to the view do not depend on where
  // the slots are.
  if (parent->children.empty()) parent->children.resize(ChildCount(parent));
  std::unique_ptr<Node>& slot = parent->children[row];
  if (!slot) {
    slot = std::make_unique<Node>();
    slot->parent = parent;
    slot->row = row;
    if (parent == root_.get()) {
      slot->name = parent->top[row].first;
      slot->value = parent->top[row].second;
    } else if (parent->value->type() == xmlrpc::Type::Array) {
      slot->name = "[" + std::to_string(row) + "]";
      slot->value = &parent->value->Items()[row];
    } else {
      const xmlrpc::Member& m = parent->value->Members()[row];
      slot->name = m.name;
      slot->value = &m.value;
    }
  }
  return slot.get();
}

// The three columns of a row share one node; only the column number tells their indexes apart.
QModelIndex TValuesModel::index(int row, int column, const QModelIndex& parent) const {
  if (column < 0 || column >= kColumns) return {};
  Node* child = Child(NodeOf(parent), row);
  return child ? createIndex(row, column, child) : QModelIndex();
}

QModelIndex TValuesModel::parent(const QModelIndex& child) const {
  if (!child.isValid()) return {};
  Node* node = NodeOf(child);
  // Rows directly under the root report an invalid parent, because the root has no index of its
  // own.
  if (node->parent == root_.get() || !node->parent) return {};
  // A parent is given in column 0, the only column that has children in rowCount().
  return createIndex(node->parent->row, 0, node->parent);
}

// By Qt's convention for trees, children hang from column 0 only, so the Type and Value cells
// report none.
int TValuesModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid() && parent.column() != 0) return 0;
  return ChildCount(NodeOf(parent));
}

int TValuesModel::columnCount(const QModelIndex&) const {
  return kColumns;
}

// Answers from the count alone, so the view can draw an expander without a child node being made.
bool TValuesModel::hasChildren(const QModelIndex& parent) const {
  return rowCount(parent) > 0;
}

// Texts are built anew on each request and not stored in the nodes, so memory does not grow with
// the rows that have been looked at.
QVariant TValuesModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const Node* node = NodeOf(index);
  if (role == Qt::DisplayRole) {
    switch (index.column()) {
      case kName:
        return Q(node->name);
      case kType:
        return Q(std::string(xmlrpc::TypeName(node->value->type())));
      case kValue:
        return RowText(*node->value);
    }
  }
  if (role == Qt::ToolTipRole && index.column() == kName) return PathOf(index);
  return {};
}

QVariant TValuesModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case kName:
      return "Name";
    case kType:
      return "Type";
    case kValue:
      return "Value";
  }
  return {};
}

// Climbs from the row to the root, then writes the steps in the other direction. For member uid of
// the first param the chain is uid, then row 0, and the path grows from "result" to "result.uid".
// The second param by itself gives "params[1]". An invalid index gives an empty string.
QString TValuesModel::PathOf(const QModelIndex& index) const {
  std::vector<const Node*> chain;
  for (const Node* n = NodeOf(index); n && n != root_.get(); n = n->parent) chain.push_back(n);
  if (chain.empty()) return {};
  const bool fault = message_ && message_->kind == xmlrpc::Message::Kind::Fault;
  std::string path;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const Node* n = *it;
    // Only the first step written has the root as its parent, so it sets the start of the path and
    // the later steps append. This test must come first, since the root's value is null and the
    // next branch reads it.
    if (n->parent == root_.get()) {
      // A fault's members, the first param as the result, the others by their index.
      path = fault         ? "fault" + MemberStep(n->name)
             : n->row == 0 ? std::string("result")
                           : "params" + IndexStep(static_cast<std::size_t>(n->row));
    } else if (n->parent->value->type() == xmlrpc::Type::Array) {
      path += IndexStep(static_cast<std::size_t>(n->row));
    } else {
      path += MemberStep(n->name);
    }
  }
  return Q(path);
}

const xmlrpc::Value* TValuesModel::ValueOf(const QModelIndex& index) const {
  return index.isValid() ? NodeOf(index)->value : nullptr;
}

QString TValuesModel::ValueTextOf(const QModelIndex& index) const {
  if (!index.isValid()) return {};
  return WholeText(*NodeOf(index)->value, JsonLayout::kIndented);
}

// Walks down from the root, one row number per level, and makes the nodes on the way. The rows
// must exist: an invalid index in the middle would be taken for the root at the next step. Both
// callers take the rows from the values themselves.
QModelIndex TValuesModel::IndexOf(const std::vector<int>& rows) const {
  QModelIndex at;
  for (int r : rows) at = index(r, 0, at);
  return at;
}

// Follows the path through the values and collects row numbers, and turns them into an index only
// when the whole path is found, so a failed lookup makes no nodes. For "result[0].name", with name
// as the third member, the rows are 0, 0, 2.
QModelIndex TValuesModel::IndexOfPath(const QString& path_text) const {
  if (!message_) return {};
  TPath path;
  try {
    path = ReadPath(S(path_text));
  } catch (const EPathError&) {
    return {};
  }
  const bool fault = message_->kind == xmlrpc::Message::Kind::Fault;
  std::vector<int> rows;
  std::size_t step = 0;
  // The top row: of a fault the member of that name (faultCode and faultString first; of
  // two of one name, the last, as a scenario finds it); else a param.
  if (path.root == "fault") {
    // A fault path needs a member name right after "fault"; an index there, or nothing, leads to
    // no row.
    if (!fault || path.steps.empty() || path.steps[0].index) return {};
    const std::string& name = path.steps[0].name;
    int found = -1;
    for (int i = 0; i < static_cast<int>(root_->top.size()); ++i)
      if (root_->top[static_cast<std::size_t>(i)].first == name) found = i;
    if (found < 0) return {};
    rows.push_back(found);
    // The first step has been used up to choose the top row, so the loop below starts at the
    // second.
    step = 1;
  } else if (fault) {
    return {};
  } else if (path.root == "result") {
    // "result" is the first param and uses up no step, so the loop starts at the path's first one.
    rows.push_back(0);
  } else {
    if (path.steps.empty() || !path.steps[0].index) return {};
    // An index too big for an int is held at INT_MAX, which the size check below turns away, where
    // a plain cast could give a negative row.
    rows.push_back(static_cast<int>(std::min<std::size_t>(path.steps[0].n, INT_MAX)));
    step = 1;
  }
  // Also covers "result" on a message without params, where row 0 does not exist.
  if (rows[0] >= static_cast<int>(root_->top.size())) return {};
  const xmlrpc::Value* at = root_->top[static_cast<std::size_t>(rows[0])].second;
  for (; step < path.steps.size(); ++step) {
    const TPathStep& s = path.steps[step];
    if (s.pick == TPathStep::TPick::Each) return {};  // no one place
    if (s.pick == TPathStep::TPick::ByMember) {
      std::size_t n = 0;
      // The step picks an array item by one of its members, and n receives the row of that item,
      // which is needed for the index.
      const xmlrpc::Value* item = PickedItem(*at, s, n);
      if (!item) return {};
      rows.push_back(static_cast<int>(std::min<std::size_t>(n, INT_MAX)));
      at = item;
      continue;
    }
    if (s.index) {
      // The type is checked before Items() is read; an index on a struct or a scalar ends the
      // search.
      if (at->type() != xmlrpc::Type::Array || s.n >= at->Items().size()) return {};
      rows.push_back(static_cast<int>(s.n));
      at = &at->Items()[s.n];
      continue;
    }
    if (at->type() != xmlrpc::Type::Struct) return {};
    // Of two members of one name, the last.
    const std::vector<xmlrpc::Member>& members = at->Members();
    int found = -1;
    for (int i = static_cast<int>(members.size()) - 1; i >= 0 && found < 0; --i)
      if (members[static_cast<std::size_t>(i)].name == s.name) found = i;
    if (found < 0) return {};
    rows.push_back(found);
    at = &members[static_cast<std::size_t>(found)].value;
  }
  return IndexOf(rows);
}

QModelIndex TValuesModel::Find(const QString& text, const QModelIndex& from) const {
  return FindMatch(text, from).index;
}

// Goes through the whole message even after a match, because the total is part of the answer. It
// reads the values directly, so only the nodes on the way to the chosen match are made. An empty
// text gives an invalid index and 0 of 0.
TValuesModel::TMatch TValuesModel::FindMatch(const QString& text, const QModelIndex& from) const {
  TMatch found;
  if (text.isEmpty() || !root_) return found;
  std::vector<int> start;
  // Turns `from` into its row numbers from the top down, moving to column 0 first. With no current
  // row it stays empty, and the first match is then taken.
  for (QModelIndex i = from.sibling(from.row(), 0); i.isValid(); i = i.parent())
    start.insert(start.begin(), i.row());
  const std::string needle = S(text.toCaseFolded());
  auto holds = [&](const std::string& s) {
    // Compares byte lengths first, to spare short strings the conversion and case folding.
    if (s.size() < needle.size()) return false;
    return Q(s).toCaseFolded().contains(text.toCaseFolded());
  };
  // A composite matches by its name only; its contents get their own turn in the walk. Base64 data
  // is not searched either.
  auto matches = [&](const std::string& name, const xmlrpc::Value& v) {
    if (holds(name)) return true;
    switch (v.type()) {
      case xmlrpc::Type::String:
      case xmlrpc::Type::DateTime:
        return holds(v.Text());
      case xmlrpc::Type::Array:
      case xmlrpc::Type::Struct:
      case xmlrpc::Type::Base64:
        return false;
      default:
        // Other scalars are searched in the text that Copy value gives, not in the possibly
        // shortened one of the column.
        return WholeText(v, JsonLayout::kIndented).contains(text, Qt::CaseInsensitive);
    }
  };
  // Walks the values in reading order without recursion: the first match after `start`,
  // else the first match of all.
  struct Frame {
    const xmlrpc::Value* value;  // null for the root
    int next;
  };
  // Each frame is a composite being read and its next child. `rows` holds the row numbers down to
  // the current value, so between steps it is one shorter than the stack.
  std::vector<Frame> stack{{nullptr, 0}};
  std::vector<int> rows;
  std::vector<int> first, after;
  while (!stack.empty()) {
    Frame& f = stack.back();
    const std::string* name = nullptr;
    const xmlrpc::Value* child = nullptr;
    std::string index_name;
    if (!f.value) {
      if (f.next < static_cast<int>(root_->top.size())) {
        name = &root_->top[f.next].first;
        child = root_->top[f.next].second;
      }
    } else if (f.value->type() == xmlrpc::Type::Array) {
      if (f.next < static_cast<int>(f.value->Items().size())) {
        index_name = "[" + std::to_string(f.next) + "]";
        name = &index_name;
        child = &f.value->Items()[f.next];
      }
    } else if (f.value->type() == xmlrpc::Type::Struct) {
      if (f.next < static_cast<int>(f.value->Members().size())) {
        name = &f.value->Members()[f.next].name;
        child = &f.value->Members()[f.next].value;
      }
    }
    // This composite has no children left. Its own row number goes with it, except for the root,
    // which has none.
    if (!child) {
      stack.pop_back();
      if (!rows.empty()) rows.pop_back();
      continue;
    }
    // The counter moves on before anything is pushed, since push_back can move the frames and
    // leave `f` dangling.
    rows.push_back(f.next++);
    if (matches(*name, *child)) {
      ++found.total;
      if (first.empty()) first = rows;
      // Comparing row lists in dictionary order matches reading order: {1} comes before {1, 0},
      // and that before {2}. The comparison is strict, so the current row is not found again until
      // the search wraps.
      if (after.empty() && (start.empty() || start < rows)) {
        after = rows;
        found.ordinal = found.total;
      }
    }
    if (child->IsComposite()) {
      // The row number stays in `rows` while the children are read; a scalar's is taken off at
      // once.
      stack.push_back({child, 0});
    } else {
      rows.pop_back();
    }
  }
  // The first match after `from`, else (wrapping round) the first of all.
  if (!after.empty()) {
    found.index = IndexOf(after);
  } else if (!first.empty()) {
    found.index = IndexOf(first);
    // Wrapped round, so the match shown is number 1 of the total.
    found.ordinal = 1;
  }
  return found;
}

// Builds the tools, the error line and the tree from top to bottom, and connects buttons and
// shortcuts to the same methods. The two lambdas capture by reference but run only inside this
// constructor; the connections keep just `this` and the method pointer.
TValuesView::TValuesView(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  // Made without a parent; addLayout below hands it to the main layout.
  auto* tools = new TFlowLayout(nullptr, 4);
  find_ = Named(new QLineEdit(this), "ValuesFind", "Find a name or a value (Enter: next).");
  find_->setPlaceholderText("Find");
  find_->setClearButtonEnabled(true);
  find_count_ = Named(new QLabel(this), "ValuesFindCount");
  tools->addWidget(find_);
  tools->addWidget(find_count_);
  auto button = [&](const char* name, const QString& caption, const QString& hint,
                    void (TValuesView::*command)()) {
    auto* b = Named(new QToolButton(this), name, hint);
    b->setText(caption);
    connect(b, &QToolButton::clicked, this, command);
    tools->addWidget(b);
    return b;
  };
  button("ValuesExpandAll", "Expand all", "Expand every array and struct.",
         &TValuesView::ExpandAll);
  button("ValuesCollapseAll", "Collapse all", "Collapse every array and struct.",
         &TValuesView::CollapseAll);
  button("ValuesCopyValue", "Copy value", "Copy the selected value (Ctrl+C).",
         &TValuesView::CopyValue);
  button("ValuesCopyPath", "Copy path", "Copy the selected value's path (Ctrl+Shift+C).",
         &TValuesView::CopyPath);
  button("ValuesSaveJson", "Save as JSON...", "Save the reply's values as a JSON file.",
         &TValuesView::SaveJson);
  button("ValuesCapture", "Capture as variable...",
         "Keep the selected value as a variable: {{name}} then stands for it in requests, "
         "connection fields and header lines (Ctrl+Shift+V).",
         &TValuesView::CaptureValue);
  layout->addLayout(tools);
  error_ = Named(new QLabel(this), "ValuesError");
  error_->setWordWrap(true);
  error_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  QPalette pal = error_->palette();
  pal.setColor(QPalette::WindowText, Qt::red);
  error_->setPalette(pal);
  error_->hide();
  layout->addWidget(error_);
  model_ = new TValuesModel(this);
  tree_ = Named(new QTreeView(this), "ValuesTree");
  tree_->setModel(model_);
  // Every row the same height: the view never measures rows it does not show.
  tree_->setUniformRowHeights(true);
  tree_->setAlternatingRowColors(true);
  tree_->setSelectionBehavior(QAbstractItemView::SelectRows);
  tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tree_->header()->setStretchLastSection(true);
  tree_->header()->resizeSection(TValuesModel::kName, 200);
  tree_->header()->resizeSection(TValuesModel::kType, 110);
  layout->addWidget(tree_, 1);
  connect(find_, &QLineEdit::returnPressed, this, &TValuesView::FindNext);
  auto shortcut = [&](const QKeySequence& keys, void (TValuesView::*command)()) {
    auto* a = new QAction(this);
    a->setShortcut(keys);
    // The keys work while the focus is in this view or a widget inside it, so other pages can use
    // the same keys.
    a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(a, &QAction::triggered, this, command);
    addAction(a);
  };
  shortcut(QKeySequence::Copy, &TValuesView::CopyValue);
  shortcut(QKeySequence("Ctrl+Shift+C"), &TValuesView::CopyPath);
  shortcut(QKeySequence("Ctrl+Shift+V"), &TValuesView::CaptureValue);
  // Ctrl+F comes to find_ through the Response page's views, which own the shortcut.
}

void TValuesView::ShowReply(const std::string& xml) {
  ShowValues(TReplyValues::Read(xml));
}

void TValuesView::ShowValues(TReplyValues values) {
  ShowValues(std::make_shared<const TReplyValues>(std::move(values)));
}

// The other overloads end here. Values and error exclude each other: a readable reply hides the
// error, an unreadable one empties the tree. The match count is cleared because it belonged to the
// former reply.
void TValuesView::ShowValues(std::shared_ptr<const TReplyValues> values) {
  find_count_->clear();
  if (values->read) {
    // Shared: the tree points into the values as read.
    model_->SetMessage(std::shared_ptr<const xmlrpc::Message>(values, &values->message));
    error_->clear();
    error_->hide();
  } else {
    model_->Clear();
    error_->setText(QString("The reply cannot be read as values: ") + Q(values->error));
    error_->show();
  }
}

void TValuesView::Clear() {
  find_count_->clear();
  model_->Clear();
  error_->clear();
  error_->hide();
}

QString TValuesView::Error() const {
  return error_->text();
}

// The match becomes the current row, and the next search starts from there, so pressing Enter
// again steps on. With a single match it stays put and shows "1 of 1".
void TValuesView::FindNext() {
  const TValuesModel::TMatch found = model_->FindMatch(find_->text(), tree_->currentIndex());
  find_count_->setText(find_->text().isEmpty() ? QString()
                       : found.total == 0
                           ? QString("No match")
                           : QString("%1 of %2").arg(found.ordinal).arg(found.total));
  if (!found.index.isValid()) {
    QApplication::beep();
    return;
  }
  tree_->setCurrentIndex(found.index);
  tree_->scrollTo(found.index);
}

// Does nothing until SetDesktop has been called, or when the dialog is cancelled.
void TValuesView::SaveJson() {
  const xmlrpc::Message* message = model_->Message();
  if (!desktop_ || !message) return;
  const QString file = desktop_->SaveFileName(this, "JSON file(*.json)|*.json|All files(*.*)|*.*",
                                              "json", save_dir_, "reply.json");
  if (file.isEmpty()) return;
  // The folder is remembered before the write, so the next dialog starts there even if this one
  // fails.
  save_dir_ = QFileInfo(file).absolutePath();
  const std::string text = JsonText(MessageToJson(*message)) + "\n";
  // Written whole or not at all: a file that was there stays as it was on a failure.
  QSaveFile out(file);
  // The tests run in order and stop at the first failure. Without a commit, QSaveFile discards its
  // temporary file when it goes out of scope.
  if (!out.open(QIODevice::WriteOnly) ||
      out.write(text.data(), static_cast<qint64>(text.size())) !=
          static_cast<qint64>(text.size()) ||
      !out.commit())
    desktop_->ShowError(this, window()->windowTitle(),
                        "Cannot write \"" + file + "\": " + out.errorString() + ".");
}

bool TValuesView::SelectPath(const QString& path) {
  const QModelIndex at = model_->IndexOfPath(path);
  if (!at.isValid()) return false;
  tree_->setCurrentIndex(at);
  // In a QTreeView this also expands the collapsed parents, which makes a deep row visible.
  tree_->scrollTo(at);
  return true;
}

void TValuesView::CopyValue() {
  const QModelIndex at = tree_->currentIndex();
  if (at.isValid()) QApplication::clipboard()->setText(model_->ValueTextOf(at));
}

void TValuesView::CopyPath() {
  const QModelIndex at = tree_->currentIndex();
  if (at.isValid()) QApplication::clipboard()->setText(model_->PathOf(at));
}

void TValuesView::CaptureValue() {
  const QModelIndex at = tree_->currentIndex();
  const xmlrpc::Value* value = at.isValid() ? model_->ValueOf(at) : nullptr;
  if (!value) {
    QApplication::beep();
    return;
  }
  // The value is passed by reference into the message shown, so a receiver that keeps it past the
  // next reply needs its own copy.
  emit CaptureWanted(model_->PathOf(at), *value);
}

const xmlrpc::Value* TValuesView::SelectedValue() const {
  return model_->ValueOf(tree_->currentIndex());
}

// Has the view ask for all rows, so the nodes that were left unmade until now are created, which
// costs time and memory on a large reply.
void TValuesView::ExpandAll() {
  tree_->expandAll();
}

void TValuesView::CollapseAll() {
  tree_->collapseAll();
}

}  // namespace brevandt

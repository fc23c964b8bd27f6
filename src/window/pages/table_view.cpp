// The Table view: a table model over an array of structs found in a reply, and the widget
// around it.
#include "window/pages/table_view.h"

#include <QAction>
#include <QApplication>
#include <QBrush>
#include <QClipboard>
#include <QColor>
#include <QEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIODevice>
#include <QItemSelection>
#include <QKeySequence>
#include <QLabel>
#include <QSaveFile>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdint>
#include <deque>
#include <numeric>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "exchange/value_path.h"
#include "window/pages/cell_text.h"
#include "window/widgets/controls.h"
#include "window/widgets/desktop.h"

namespace brevandt {

namespace {

using xmlrpc::Type;
using xmlrpc::Value;

// A scalar's text is cut to this many characters in a cell, a struct's summary to
// kSummaryChars and a scalar within it to kPartChars; copying gives the whole value.
constexpr int kCellChars = 200;
// Counted before the ellipsis and the closing bracket, so a summary that was cut is 122 characters
// long.
constexpr int kSummaryChars = 120;
// Also the limit for a member's name inside a summary and for a column's title.
constexpr int kPartChars = 40;
// A fault's string in the caption is cut to this many characters.
constexpr int kCaptionChars = 1000;

// The ellipsis comes on top of `max`: "abcdef" cut to 3 gives three letters and the ellipsis, four
// characters in all. A text of exactly `max` characters stays whole.
QString Cut(QString s, int max) {
  if (s.size() > max) {
    s.truncate(max);
    s += QChar(0x2026);
  }
  return s;
}

// Adds a plain "s" for every number but 1 ("1 row", "0 rows"), so `noun` must be one with a
// regular plural.
QString Count(std::size_t n, const char* noun) {
  return QString("%1 %2%3").arg(n).arg(noun).arg(n == 1 ? "" : "s");
}

// An array or a struct inside a summary: how much it holds.
QString Size(const Value& v) {
  return v.type() == Type::Array ? "[" + Count(v.Items().size(), "item") + "]"
                                 : "{" + Count(v.Members().size(), "member") + "}";
}

// An array or a struct in a cell: "{id=3, name=Ann, tags=[red, blue]}", "[4 items]" for an
// array that holds arrays or structs; cut to kSummaryChars.
QString Summary(const Value& v) {
  // Builds the text piece by piece and stops at the first piece that passes the limit, so a struct
  // with thousands of members costs no more than the part shown. An empty array gives "[]" and an
  // empty struct "{}".
  QString s;
  bool cut = false;
  // Appends one item or member value. Nesting stops here: an array or a struct inside gives only
  // its size, as in "{id=3, tags=[2 items]}", so the work does not grow with the depth of the
  // value.
  auto part = [&](const Value& item) {
    s += item.IsComposite() ? Size(item) : CellText(item, kPartChars);
    if (s.size() > kSummaryChars) cut = true;
  };
  if (v.type() == Type::Array) {
    const std::vector<Value>& items = v.Items();
    // One array or struct among the items is enough to show the whole array as its size. For an
    // empty array this is false, and the loop below then adds nothing.
    if (std::any_of(items.begin(), items.end(), [](const Value& i) { return i.IsComposite(); }))
      return Size(v);
    s = "[";
    for (std::size_t i = 0; i < items.size() && !cut; ++i) {
      if (i) s += ", ";
      part(items[i]);
    }
  } else {
    s = "{";
    const std::vector<xmlrpc::Member>& members = v.Members();
    for (std::size_t i = 0; i < members.size() && !cut; ++i) {
      if (i) s += ", ";
      s += CellText(members[i].name, kPartChars) + "=";
      part(members[i].value);
      // With the limit reached and members left over, the next one could only add text that is cut
      // off again, so it is not made at all.
      if (!cut && i + 1 < members.size() && s.size() >= kSummaryChars) cut = true;
    }
  }
  // The bracket is added after the cut, so even a shortened summary ends in "]" or "}" and still
  // shows which kind of value it is.
  if (cut) {
    s.truncate(kSummaryChars);
    s += QChar(0x2026);
  }
  return s + (v.type() == Type::Array ? "]" : "}");
}

// Booleans count as numbers here, as they do when sorting; data() leaves them out again when it
// aligns a cell to the right.
bool IsNumber(const Value& v) {
  switch (v.type()) {
    case Type::Boolean:
    case Type::Int:
    case Type::I8:
    case Type::Double:
      return true;
    default:
      return false;
  }
}

// The test for an empty array is needed because all_of is true of no items: without it, FindTable
// would stop at an empty array and miss a filled one further on.
bool IsArrayOfStructs(const Value& v) {
  if (v.type() != Type::Array || v.Items().empty()) return false;
  return std::all_of(v.Items().begin(), v.Items().end(),
                     [](const Value& i) { return i.type() == Type::Struct; });
}

// Changes ASCII letters only, whatever the locale. The bytes of a multi-byte UTF-8 character are
// all above 0x7F, so they pass through untouched.
char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// What a row sorts by in one column.
struct SortKey {
  // The order of these names is the sort order between kinds of value, since Compare compares the
  // ranks as numbers first. Moving one moves its rows in the table.
  enum Rank { kNumber, kText, kComposite, kNil, kMissing };
  Rank rank = kMissing;
  // Set for boolean, int and i8. Compare uses `whole` only when both keys have it set, else
  // `number`, so KeyOf fills both fields for an integer.
  bool integral = false;
  std::int64_t whole = 0;  // an integer, or an array's or struct's size
  double number = 0;
  // Points into the value, not to a copy, so a key must not outlive the message it was made from.
  const std::string* text = nullptr;
  // The text's first 16 bytes, case aside, zero-padded, as numbers that compare as the
  // bytes do: most rows are told apart without reaching for texts spread over the reply.
  // Equal heads leave it to the whole texts.
  std::uint64_t head[2] = {0, 0};
};

// The first byte goes to the highest place of its word: "Ann" gives 0x61 in the top byte of
// head[0], then 0x6E twice, then zeros. Comparing two words as unsigned numbers thus compares
// eight bytes at once, and the zero padding puts "ann" before "anna", as CompareText does. `text`
// must be set first.
void SetHead(SortKey& k) {
  const std::string& t = *k.text;
  for (std::size_t i = 0; i < 16 && i < t.size(); ++i)
    k.head[i / 8] |= static_cast<std::uint64_t>(static_cast<unsigned char>(Lower(t[i])))
                     << (8 * (7 - i % 8));
}

// A null value, a member the row lacks, keeps the default rank kMissing. sort() makes one key for
// each row up front, so the comparisons never look up a member again.
SortKey KeyOf(const Value* v) {
  SortKey k;
  if (!v) return k;
  switch (v->type()) {
    case Type::Boolean:
    case Type::Int:
    case Type::I8:
      k.rank = SortKey::kNumber;
      k.integral = true;
      k.whole = v->AsInt();
      k.number = static_cast<double>(k.whole);
      break;
    case Type::Double:
      k.rank = SortKey::kNumber;
      k.number = v->AsDouble();
      break;
    case Type::String:
    case Type::DateTime:
    case Type::Base64:
      k.rank = SortKey::kText;
      k.text = &v->Text();
      SetHead(k);
      break;
    case Type::Array:
      k.rank = SortKey::kComposite;
      k.whole = static_cast<std::int64_t>(v->Items().size());
      break;
    case Type::Struct:
      k.rank = SortKey::kComposite;
      k.whole = static_cast<std::int64_t>(v->Members().size());
      break;
    case Type::Nil:
      k.rank = SortKey::kNil;
      break;
  }
  return k;
}

// UTF-8 text in the order of its characters, ASCII letters regardless of case first.
int CompareText(const std::string& a, const std::string& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto ca = static_cast<unsigned char>(Lower(a[i]));
    const auto cb = static_cast<unsigned char>(Lower(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  const int exact = a.compare(b);
  return exact < 0 ? -1 : exact > 0 ? 1 : 0;
}

template <typename T>
int Compare3(T a, T b) {
  return a < b ? -1 : b < a ? 1 : 0;
}

// Gives -1, 0 or 1. Two nils, like two missing members, compare equal, and the stable sort then
// leaves their rows in order.
int Compare(const SortKey& a, const SortKey& b) {
  if (a.rank != b.rank) return a.rank < b.rank ? -1 : 1;
  switch (a.rank) {
    case SortKey::kNumber:
      // Two integers are compared as 64-bit whole numbers, because a double cannot tell large
      // neighbours apart: 9007199254740993 and 9007199254740992 become the same double.
      return a.integral && b.integral ? Compare3(a.whole, b.whole) : Compare3(a.number, b.number);
    case SortKey::kText:
      if (a.head[0] != b.head[0]) return a.head[0] < b.head[0] ? -1 : 1;
      if (a.head[1] != b.head[1]) return a.head[1] < b.head[1] ? -1 : 1;
      return CompareText(*a.text, *b.text);
    case SortKey::kComposite:
      return Compare3(a.whole, b.whole);
    default:
      return 0;
  }
}

}  // namespace

// The result points into `message`, which must outlive it. Only the first param is searched. With
// no array of structs anywhere in it, that param itself is the source, under the path "result";
// with no params, the default kNone with a null value is returned.
TTableSource FindTable(const xmlrpc::Message& message) {
  TTableSource source;
  if (message.kind == xmlrpc::Message::Kind::Fault) {
    source.kind = TTableSource::Kind::kFault;
    source.path = "fault";
    source.value = &message.fault;
    return source;
  }
  if (message.params.empty()) return source;
  const Value& first = message.params[0];
  // Breadth-first: an array or a struct's arrays and structs are looked at in order, one
  // level after the other; only arrays and structs are queued.
  std::deque<std::pair<const Value*, std::string>> queue;
  queue.emplace_back(&first, "result");
  while (!queue.empty()) {
    // Both parts are moved out before the pop, which destroys the queue's front element. The queue
    // holds pointers, so no value is copied, only the path that leads to it.
    auto [v, path] = std::move(queue.front());
    queue.pop_front();
    // Since the queue is worked through level by level, the first match is the one nearest the
    // top; among those of one level, the earliest in the reply wins.
    if (IsArrayOfStructs(*v)) return {TTableSource::Kind::kArray, std::move(path), v};
    if (v->type() == Type::Array) {
      const std::vector<Value>& items = v->Items();
      for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].IsComposite()) queue.emplace_back(&items[i], path + IndexStep(i));
    } else if (v->type() == Type::Struct) {
      for (const xmlrpc::Member& m : v->Members())
        if (m.value.IsComposite()) queue.emplace_back(&m.value, path + MemberStep(m.name));
    }
  }
  return {TTableSource::Kind::kOne, "result", &first};
}

TTableModel::TTableModel(QObject* parent) : QAbstractTableModel(parent) {}

TTableModel::~TTableModel() = default;

// The order matters: `source_` points into the message, so it is found anew as soon as the message
// changes, and FindColumns then reads `source_`. A sort order left from the earlier reply would
// send SourceRow to rows the new one may not have, so it is dropped. All of it happens inside the
// model reset, which also makes views forget their selection.
void TTableModel::SetMessage(std::shared_ptr<const xmlrpc::Message> message) {
  beginResetModel();
  message_ = std::move(message);
  source_ = message_ ? FindTable(*message_) : TTableSource{};
  order_.clear();
  FindColumns();
  endResetModel();
}

void TTableModel::Clear() {
  SetMessage(nullptr);
}

// Collects the union of the rows' member names in the order they first appear. Rows {id, name} and
// {id, tags, name} give the columns id, name, tags: in the second row id matches at its place,
// tags is new, and name is found in `seen`.
void TTableModel::FindColumns() {
  columns_.clear();
  columns_cut_ = false;
  whole_column_ = false;
  if (!source_.value) return;
  // One pass over the member names. Rows mostly list their members as the first rows did,
  // so a name is first compared with the column at its place and looked up only when it
  // differs.
  std::unordered_map<std::string_view, int> seen;
  // A row that is no struct adds no names but asks for the "(value)" column, so [{a=1}, 5] gets
  // the columns "#", "a" and "(value)".
  auto add = [&](const Value& row) {
    if (row.type() != Type::Struct) {
      whole_column_ = true;
      return;
    }
    const std::vector<xmlrpc::Member>& members = row.Members();
    for (std::size_t j = 0; j < members.size(); ++j) {
      const std::string& name = members[j].name;
      if (j < columns_.size() && columns_[j] == name) continue;
      if (seen.count(name)) continue;
      // The loop goes on past the limit instead of stopping; names that already have a column were
      // skipped above, so the flag is set only for a name that really gets none.
      if (static_cast<int>(columns_.size()) >= kMaxColumns) {
        columns_cut_ = true;
        continue;
      }
      // The names live as long as the message.
      seen.emplace(name, static_cast<int>(columns_.size()));
      columns_.push_back(name);
    }
  };
  if (source_.value->type() == Type::Array) {
    for (const Value& row : source_.value->Items()) add(row);
  } else {
    add(*source_.value);
  }
}

// Empty without a message. The note on left-out member names is appended to the other captions,
// but not to the one for a reply without values, which returns at once.
QString TTableModel::Caption() const {
  if (!message_) return {};
  QString s;
  switch (source_.kind) {
    case TTableSource::Kind::kNone:
      return "The reply holds no values";
    case TTableSource::Kind::kFault:
      s = "Fault " + Q(message_->FaultCodeText()) + ": " +
          CellText(message_->FaultString(), kCaptionChars);
      break;
    case TTableSource::Kind::kArray:
      s = "Showing " + Q(source_.path) + " (" + Count(source_.value->Items().size(), "row") + ")";
      break;
    case TTableSource::Kind::kOne:
      s = "The reply holds no array of structs; showing " + Q(source_.path);
      break;
  }
  if (columns_cut_) s += QString("; only the first %1 member names are columns").arg(kMaxColumns);
  return s;
}

// Turns a shown row into the row of the reply's array. An empty `order_` means no change, so an
// unsorted table keeps no list of row numbers.
int TTableModel::SourceRow(int row) const {
  return order_.empty() ? row : order_[static_cast<std::size_t>(row)];
}

// Needs a source value, as do RowPath and Cell; the public methods check for one first, or are
// given an index that exists only when there is one. When the source is no array, there is one row
// and `row` is ignored.
const Value& TTableModel::RowValue(int row) const {
  if (source_.value->type() == Type::Array)
    return source_.value->Items()[static_cast<std::size_t>(SourceRow(row))];
  return *source_.value;
}

std::string TTableModel::RowPath(int row) const {
  if (source_.value->type() == Type::Array)
    return source_.path + IndexStep(static_cast<std::size_t>(SourceRow(row)));
  return source_.path;
}

// The column just after the member names is the "(value)" one. It is filled only in rows that are
// no structs, so in a mixed array a struct's cell there counts as missing.
const Value* TTableModel::Cell(int row, int column) const {
  const Value& v = RowValue(row);
  if (column == static_cast<int>(columns_.size())) return v.type() == Type::Struct ? nullptr : &v;
  return v.Find(columns_[static_cast<std::size_t>(column)]);
}

// Gives -1 for the index column, which the callers test for as `c < 0`. Without an index column
// the view's column numbers are used as they are.
int TTableModel::MemberColumn(const QModelIndex& index) const {
  return index.column() - (HasIndexColumn() ? 1 : 0);
}

// The index column gives the row's place in the reply, not on the screen, so copied and exported
// indexes stay true after a sort. A missing member and a nil differ here: the first gives no text
// at all.
QString TTableModel::FullText(const QModelIndex& index) const {
  if (!index.isValid()) return {};
  const int c = MemberColumn(index);
  if (c < 0) return QString::number(SourceRow(index.row()));
  const Value* v = Cell(index.row(), c);
  return v ? WholeText(*v, JsonLayout::kOneLine) : QString();
}

// On the index column and the "(value)" column this is the row's own path, such as "result[12]";
// on a member's column the name's step follows, as in "result[12].groups", even if that row lacks
// the member.
QString TTableModel::PathOf(const QModelIndex& index) const {
  if (!index.isValid() || !source_.value) return {};
  std::string path = RowPath(index.row());
  const int c = MemberColumn(index);
  if (c >= 0 && c < static_cast<int>(columns_.size()))
    path += MemberStep(columns_[static_cast<std::size_t>(c)]);
  return Q(path);
}

// What counts is the type of the source, not its kind: a first param of [1, 2, 3] holds no
// structs, yet it gives three rows, an index column and a "(value)" column. An index with a parent
// has no children, as a table must report.
int TTableModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid() || !source_.value) return 0;
  if (source_.value->type() == Type::Array) return static_cast<int>(source_.value->Items().size());
  return 1;
}

int TTableModel::columnCount(const QModelIndex& parent) const {
  if (parent.isValid() || !source_.value) return 0;
  return (HasIndexColumn() ? 1 : 0) + static_cast<int>(columns_.size()) + (whole_column_ ? 1 : 0);
}

// The grid asks for each cell it paints, so texts are made here on demand and not kept. The index
// column is answered first, because its -1 is no place in `columns_`.
QVariant TTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || !source_.value) return {};
  const int c = MemberColumn(index);
  if (c < 0) {
    if (role == Qt::DisplayRole) return SourceRow(index.row());
    if (role == Qt::ToolTipRole)
      return "Double-click to show " + PathOf(index) + " in the Values view";
    if (role == kPathRole) return PathOf(index);
    if (role == Qt::TextAlignmentRole) return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    return {};
  }
  const Value* v = Cell(index.row(), c);
  switch (role) {
    // A missing member gives an empty QVariant; the grey background below is what tells it from an
    // empty string.
    case Qt::DisplayRole:
      if (!v) return {};
      return v->IsComposite() ? Summary(*v) : CellText(*v, kCellChars);
    case Qt::ToolTipRole:
      if (!v)
        return "This row has no member \"" + Cut(Q(columns_[static_cast<std::size_t>(c)]), 100) +
               "\"";
      if (v->IsComposite()) return "Double-click to show " + PathOf(index) + " in the Values view";
      return {};
    case Qt::BackgroundRole:
      // A missing member is greyed: it differs from an empty string.
      if (!v) return QBrush(QColor(128, 128, 128, 48));
      return {};
    case Qt::ForegroundRole:
      if (v && v->type() == Type::Nil) return QBrush(QColor(128, 128, 128));
      return {};
    case Qt::TextAlignmentRole:
      if (v && IsNumber(*v) && v->type() != Type::Boolean)
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
      return {};
    case kPathRole:
      return PathOf(index);
    case kMissingRole:
      return v == nullptr;
    case kCompositeRole:
      return v != nullptr && v->IsComposite();
  }
  return {};
}

QVariant TTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) return {};
  // The same shift as in MemberColumn: -1 for the index column, then the member names, then
  // "(value)". The range check above keeps that last one from being reached when the table has no
  // such column.
  const int c = section - (HasIndexColumn() ? 1 : 0);
  const bool whole = c == static_cast<int>(columns_.size());
  if (role == Qt::DisplayRole) {
    if (c < 0) return "#";
    if (whole) return "(value)";
    return CellText(columns_[static_cast<std::size_t>(c)], kPartChars);
  }
  // A first click on a title sorts upwards.
  if (role == Qt::InitialSortOrderRole) return Qt::AscendingOrder;
  if (role == Qt::ToolTipRole) {
    if (c < 0) return "The row's index in " + Q(source_.path);
    if (whole) return "The row itself where it is no struct";
    return Cut(Q(columns_[static_cast<std::size_t>(c)]), 1000);
  }
  return {};
}

// Only `order_` changes; the values stay where they are. Views keep their current cell and
// selection as persistent indexes, so these must be moved along with their rows, between the two
// layout signals.
void TTableModel::sort(int column, Qt::SortOrder order) {
  if (!source_.value) return;
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  // Read after the signal above, since a selection model makes more persistent indexes in answer
  // to it. Their rows are turned into source rows while the old `order_` is still in place.
  const QModelIndexList before = persistentIndexList();
  std::vector<int> before_rows;
  before_rows.reserve(static_cast<std::size_t>(before.size()));
  for (const QModelIndex& i : before) before_rows.push_back(SourceRow(i.row()));

  const int n = rowCount();
  const int c = column - (HasIndexColumn() ? 1 : 0);
  std::vector<int> next;
  if (column < 0 || c < 0 || c >= columnCount()) {
    // The reply's order, or the index column: by index.
    if (column >= 0 && order == Qt::DescendingOrder) {
      // Descending by index with three rows gives {2, 1, 0}. In the other cases `next` stays
      // empty, which already means the reply's order.
      next.resize(static_cast<std::size_t>(n));
      for (int i = 0; i < n; ++i) next[static_cast<std::size_t>(i)] = n - 1 - i;
    }
  } else {
    // Cell goes through SourceRow, so the old order is cleared first: only then is keys[r] the key
    // of source row r, which is what the numbers in `next` refer to.
    order_.clear();
    std::vector<SortKey> keys(static_cast<std::size_t>(n));
    for (int r = 0; r < n; ++r) keys[static_cast<std::size_t>(r)] = KeyOf(Cell(r, c));
    next.resize(static_cast<std::size_t>(n));
    std::iota(next.begin(), next.end(), 0);
    const bool ascending = order == Qt::AscendingOrder;
    std::stable_sort(next.begin(), next.end(), [&](int a, int b) {
      const SortKey& ka = keys[static_cast<std::size_t>(a)];
      const SortKey& kb = keys[static_cast<std::size_t>(b)];
      const bool ma = ka.rank == SortKey::kMissing, mb = kb.rank == SortKey::kMissing;
      // Decided before the direction is looked at, so rows that lack the member come last both
      // ways. Nil has no such rule: sorted descending, it comes first.
      if (ma || mb) return !ma && mb;
      const int cmp = Compare(ka, kb);
      // Descending turns the comparison round, not the finished list, so equal rows keep the
      // reply's order in both directions.
      return ascending ? cmp < 0 : cmp > 0;
    });
  }
  order_ = std::move(next);

  if (!before.isEmpty()) {
    // The reverse of `order_`, from source row to shown row. With `order_` {2, 0, 1}, shown_at is
    // {1, 2, 0}, so an index that stood on source row 2 moves to shown row 0.
    std::vector<int> shown_at(static_cast<std::size_t>(n));
    for (int r = 0; r < n; ++r) shown_at[static_cast<std::size_t>(SourceRow(r))] = r;
    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype i = 0; i < before.size(); ++i)
      after.push_back(
          index(shown_at[static_cast<std::size_t>(before_rows[i])], before[i].column()));
    changePersistentIndexList(before, after);
  }
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// Quotes are doubled before the outer ones are added: a "b", c becomes "a ""b"", c" in a CSV file.
// The separator is passed in because the clipboard text uses a tab, where a comma needs no quotes.
QString DelimitedField(const QString& text, QChar separator) {
  const bool quote =
      text.contains(separator) || text.contains('"') || text.contains('\n') || text.contains('\r');
  if (!quote) return text;
  QString s = text;
  s.replace('"', "\"\"");
  return '"' + s + '"';
}

// Uses FullText, so cells are written whole and not as cut for the grid. The order is the one
// shown, as the rows are asked for through the model.
bool WriteCsv(const TTableModel& model, QIODevice& out) {
  const int rows = model.rowCount();
  const int columns = model.columnCount();
  QString chunk;
  // A write that takes fewer bytes than it was given counts as a failure too.
  auto flush = [&] {
    const QByteArray bytes = chunk.toUtf8();
    chunk.clear();
    return out.write(bytes) == bytes.size();
  };
  for (int c = 0; c < columns; ++c) {
    if (c) chunk += ',';
    chunk += DelimitedField(model.headerData(c, Qt::Horizontal).toString(), ',');
  }
  chunk += "\r\n";
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      if (c) chunk += ',';
      chunk += DelimitedField(model.FullText(model.index(r, c)), ',');
    }
    chunk += "\r\n";
    // Checked after each row, so the text held in memory stays near 65536 characters, or one row
    // more, however long the table is.
    if (chunk.size() > (1 << 16) && !flush()) return false;
  }
  return flush();
}

TTableView::TTableView(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  auto* tools = new QHBoxLayout;
  caption_ = Named(new QLabel(this), "ResponseTablePath", "What the table shows of the reply.");
  caption_->setAccessibleName("Table contents");
  caption_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  caption_->setTextFormat(Qt::PlainText);
  tools->addWidget(caption_, 1);
  // Makes a tool button, ties it to a method of this class and puts it after the caption, so the
  // buttons stand in the order of the calls.
  auto button = [&](const char* name, const QString& caption, const QString& accessible,
                    const QString& hint, void (TTableView::*command)()) {
    auto* b = Named(new QToolButton(this), name, hint);
    b->setText(caption);
    b->setAccessibleName(accessible);
    connect(b, &QToolButton::clicked, this, command);
    tools->addWidget(b);
    return b;
  };
  copy_ = button("ResponseTableCopyBtn", "Copy", "Copy the selected cells",
                 "Copy the selected cells as tab-separated text (Ctrl+C).", &TTableView::Copy);
  export_ = button("ResponseTableExportBtn", "Export CSV...", "Export the table as CSV",
                   "Save the whole table as a CSV file.", &TTableView::Export);
  layout->addLayout(tools);

  model_ = new TTableModel(this);
  grid_ = Named(new QTableView(this), "ResponseTableGrid",
                "The reply's array of structs: a row each, a column for each member name. "
                "Click a column's title to sort; double-click an array or a struct to see it "
                "in the Values view.");
  grid_->setAccessibleName("Reply table");
  grid_->setModel(model_);
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->setSelectionBehavior(QAbstractItemView::SelectItems);
  grid_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  grid_->setAlternatingRowColors(true);
  grid_->setWordWrap(false);
  grid_->verticalHeader()->hide();
  // Every row the same height: the grid never measures rows it does not show.
  grid_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  SetRowHeight();
  // Must come before sorting is enabled, since enabling it sorts at once by the column the header
  // indicates; -1 stands for no column and leaves the reply's order.
  grid_->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
  grid_->setSortingEnabled(true);
  layout->addWidget(grid_, 1);

  // Only cells that hold more than the grid can show lead on to the Values view; a double-click on
  // a scalar or a missing member does nothing. The index column stands for the whole row.
  connect(grid_, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& at) {
    const bool row_index = model_->HasIndexColumn() && at.column() == 0;
    if (row_index || at.data(TTableModel::kCompositeRole).toBool())
      emit OpenValue(model_->PathOf(at));
  });
  auto* copy = new QAction(this);
  copy->setShortcut(QKeySequence::Copy);
  // Lets the shortcut work while the grid inside has the focus, and keeps it from acting when the
  // focus is elsewhere in the window.
  copy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  connect(copy, &QAction::triggered, this, &TTableView::Copy);
  addAction(copy);
  // Goes through ShowValues, which uses the caption, both buttons, the model and the grid, so it
  // has to come after all of them are made.
  Clear();
}

void TTableView::ShowValues(std::shared_ptr<const TReplyValues> values) {
  // A new reply starts in its own order.
  grid_->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
  // The caption may still be red from the last reply, so its colour goes back to the application's
  // before the cases below decide.
  QPalette pal = caption_->palette();
  pal.setColor(QPalette::WindowText, QApplication::palette().color(QPalette::WindowText));
  // Null means there is nothing to show and leaves the caption empty; a reply that could not be
  // read shows its error. Both empty the model, which lets go of the earlier reply.
  if (!values || !values->read) {
    model_->Clear();
    caption_->setText(values ? "The reply cannot be read as values: " + Q(values->error)
                             : QString());
    pal.setColor(QPalette::WindowText, Qt::red);
  } else {
    // Shared with the reply read: the table points into its values.
    model_->SetMessage(std::shared_ptr<const xmlrpc::Message>(values, &values->message));
    caption_->setText(model_->Caption());
    if (model_->Source().kind == TTableSource::Kind::kFault)
      pal.setColor(QPalette::WindowText, Qt::red);
  }
  caption_->setPalette(pal);
  copy_->setEnabled(model_->columnCount() > 0);
  export_->setEnabled(model_->columnCount() > 0);
  SizeColumns();
}

void TTableView::Clear() {
  ShowValues(nullptr);
}

void TTableView::SetRowHeight() {
  grid_->verticalHeader()->setDefaultSectionSize(grid_->fontMetrics().height() + 6);
}

void TTableView::changeEvent(QEvent* event) {
  // The window's font is the user's choice: the rows grow and shrink with it.
  if (event->type() == QEvent::FontChange) SetRowHeight();
  QWidget::changeEvent(event);
}

QString TTableView::Caption() const {
  return caption_->text();
}

// Columns past the sixtieth keep the width they have. The others end up between 40 and 320 pixels:
// a title 500 pixels wide asks for 524 and gets 320.
void TTableView::SizeColumns() {
  // From the titles and the first rows only: measuring every row of a long table would
  // cost what the lazy model saves.
  constexpr int kMeasuredRows = 40, kMeasuredColumns = 60, kMinWidth = 40, kMaxWidth = 320;
  const QFontMetrics fm = grid_->fontMetrics();
  const int rows = std::min(model_->rowCount(), kMeasuredRows);
  const int columns = std::min(model_->columnCount(), kMeasuredColumns);
  for (int c = 0; c < columns; ++c) {
    int width = fm.horizontalAdvance(model_->headerData(c, Qt::Horizontal).toString()) + 24;
    for (int r = 0; r < rows; ++r)
      width = std::max(width, fm.horizontalAdvance(model_->index(r, c).data().toString()) + 12);
    // The first 40 rows show short indexes only, so the row count is measured as well; in a table
    // of 100000 rows the later indexes would not fit otherwise.
    if (model_->HasIndexColumn() && c == 0)
      width = std::max(width, fm.horizontalAdvance(QString::number(model_->rowCount())) + 12);
    grid_->horizontalHeader()->resizeSection(c, std::clamp(width, kMinWidth, kMaxWidth));
  }
}

QString TTableView::SelectedText() const {
  const QItemSelection selection = grid_->selectionModel()->selection();
  // With nothing selected, the current cell is taken, so Copy still works after a search or a move
  // by keyboard has left only that.
  if (selection.isEmpty()) {
    const QModelIndex at = grid_->currentIndex();
    return at.isValid() ? DelimitedField(model_->FullText(at), '\t') + '\n' : QString();
  }
  // Marks each row and column that the selection touches. The output is the grid of those marks:
  // with only the first cell of row 0 and the second of row 2 selected, it is two lines of two
  // fields, each with one field empty. A range's bottom and right are inclusive, hence the + 1.
  std::vector<char> rows(static_cast<std::size_t>(model_->rowCount()));
  std::vector<char> columns(static_cast<std::size_t>(model_->columnCount()));
  for (const QItemSelectionRange& range : selection) {
    std::fill(rows.begin() + range.top(), rows.begin() + range.bottom() + 1, 1);
    std::fill(columns.begin() + range.left(), columns.begin() + range.right() + 1, 1);
  }
  // A single range covers every marked cell, so the search through the selection for each cell can
  // be skipped.
  const bool block = selection.size() == 1;
  QString out;
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    if (!rows[static_cast<std::size_t>(r)]) continue;
    bool first = true;
    for (int c = 0; c < static_cast<int>(columns.size()); ++c) {
      if (!columns[static_cast<std::size_t>(c)]) continue;
      if (!first) out += '\t';
      first = false;
      const QModelIndex at = model_->index(r, c);
      if (block || selection.contains(at)) out += DelimitedField(model_->FullText(at), '\t');
    }
    out += '\n';
  }
  return out;
}

// Looks at the text as shown in the cells, so a long value is matched only as far as its cell
// shows it. The whole table is read even after the next match is found, because the total is
// needed.
TFindCount TTableView::Find(const QString& text) {
  TFindCount found;
  QAbstractItemModel* model = grid_->model();
  if (text.isEmpty() || !model) return found;
  const QModelIndex current = grid_->currentIndex();
  const int rows = model->rowCount(), columns = model->columnCount();
  // Cells are numbered row by row, in 64 bits, as rows times columns can pass what an int holds.
  // Without a current cell this is -1, so that cell 0 can match too.
  const long long from =
      current.isValid() ? static_cast<long long>(current.row()) * columns + current.column() : -1;
  QModelIndex next, first;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      const QModelIndex at = model->index(r, c);
      if (!at.data().toString().contains(text, Qt::CaseInsensitive)) continue;
      ++found.total;
      if (!first.isValid()) first = at;
      // Strictly after the current cell, so repeating the search moves on. With matches at 2, 7
      // and 11 and the current cell at 7, it picks 11 as the third of 3.
      if (!next.isValid() && static_cast<long long>(r) * columns + c > from) {
        next = at;
        found.ordinal = found.total;
      }
    }
  }
  // Nothing follows the current cell, so the search wraps to the first match; if the current cell
  // is the only match, it is chosen again.
  if (!next.isValid() && first.isValid()) {
    next = first;
    found.ordinal = 1;
  }
  if (next.isValid()) {
    grid_->setCurrentIndex(next);
    grid_->scrollTo(next);
  }
  return found;
}

void TTableView::Copy() {
  const QString text = SelectedText();
  // An empty text leaves the clipboard as it was.
  if (!text.isEmpty()) QApplication::clipboard()->setText(text);
}

void TTableView::Export() {
  if (!desktop_ || model_->columnCount() == 0) return;
  const QString file = desktop_->SaveFileName(this, "CSV file(*.csv)|*.csv|All files(*.*)|*.*",
                                              "csv", export_dir_, "reply.csv");
  if (file.isEmpty()) return;
  // Kept for the next export, which starts its dialog in this folder, even if the writing below
  // fails.
  export_dir_ = QFileInfo(file).absolutePath();
  // Written whole or not at all: a file that was there stays as it was on a failure.
  QSaveFile out(file);
  // Each step runs only if the one before it worked, so a table written in part is never
  // committed, and the error told is that of the step that failed.
  if (!out.open(QIODevice::WriteOnly) || !WriteCsv(*model_, out) || !out.commit())
    desktop_->ShowError(this, window()->windowTitle(),
                        "Cannot write \"" + file + "\": " + out.errorString() + ".");
}

}  // namespace brevandt

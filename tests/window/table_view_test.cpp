// The Response page's Table view: which array of a reply it shows, its columns and cells,
// sorting, copying and exporting; and the view in the real window against Python's
// xmlrpc.server.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QComboBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPersistentModelIndex>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <filesystem>
#include <ostream>

#include "exchange/value_path.h"
#include "support/find_control.h"
#include "support/hostile_cases.h"
#include "support/loopback_server.h"
#include "support/process.h"
#include "window/pages/response_views.h"
#include "window/pages/table_view.h"
#include "window/pages/values_view.h"
#include "window/widgets/textview.h"
#include "window/window_fixture.h"

// Failures show texts as text.
static void PrintTo(const QString& s, std::ostream* os) {
  *os << '"' << s.toStdString() << '"';
}

namespace brevandt::test {
namespace {

using xmlrpc::Member;
using xmlrpc::Message;
using xmlrpc::Value;

Value Rec(std::vector<Member> members) {
  return Value::Struct(std::move(members));
}
Value Arr(std::vector<Value> items) {
  return Value::Array(std::move(items));
}
Value Str(const std::string& s) {
  return Value::String(s);
}

std::shared_ptr<const Message> Reply(Value v) {
  auto m = std::make_shared<Message>();
  m->params.push_back(std::move(v));
  return m;
}

// For TTableView, which takes a whole read result and not a bare message. The read flag marks it
// as readable; the unreadable case below leaves the flag alone and sets error.
std::shared_ptr<const TReplyValues> Read(Value v) {
  auto values = std::make_shared<TReplyValues>();
  values->read = true;
  values->message.params.push_back(std::move(v));
  return values;
}

QStringList Header(const TTableModel& m) {
  QStringList out;
  for (int c = 0; c < m.columnCount(); ++c) out << m.headerData(c, Qt::Horizontal).toString();
  return out;
}

// Gives the shown texts in the current sort order. A missing cell has no data and comes out as "",
// just like an empty string, so tests that tell them apart ask kMissingRole.
QStringList Column(const TTableModel& m, int c) {
  QStringList out;
  for (int r = 0; r < m.rowCount(); ++r) out << m.index(r, c).data().toString();
  return out;
}

// ---------------------------------------------------------------------------------------
// Which array

struct SourceCase {
  const char* name;
  Value param;
  // With kArray the elements of the array at path are the rows. With kOne no array of structs was
  // found and path stays at the param.
  TTableSource::Kind kind;
  std::string path;
};

// The search goes level by level for an array with at least one element and nothing but structs.
// In the case with "mixed", "none" and "deep", both arrays at the first level fail, so the search
// goes on to result.deep.a.
TEST(TableSource, TheFirstParamOrTheNearestArrayOfStructsByPath) {
  const Value row = Rec({{"id", Value::Int(1)}});
  const SourceCase cases[] = {
      {"the param itself", Arr({row, row}), TTableSource::Kind::kArray, "result"},
      {"a member", Rec({{"total", Value::Int(2)}, {"items", Arr({row})}}),
       TTableSource::Kind::kArray, "result.items"},
      // Breadth-first: result.list[1] is two levels down, result.meta.page.rows three.
      {"the nearest, not the first in reading order",
       Rec({{"meta", Rec({{"page", Rec({{"rows", Arr({row})}})}})},
            {"list", Arr({Value::Int(0), Arr({row})})}}),
       TTableSource::Kind::kArray, "result.list[1]"},
      // An array with anything but structs, or none, is passed for one further down.
      {"mixed and empty arrays are skipped",
       Rec({{"mixed", Arr({row, Value::Int(1)})},
            {"none", Arr({})},
            {"deep", Rec({{"a", Arr({row})}})}}),
       TTableSource::Kind::kArray, "result.deep.a"},
      {"a struct without one", Rec({{"id", Value::Int(1)}, {"tags", Arr({Str("x")})}}),
       TTableSource::Kind::kOne, "result"},
      {"a scalar", Value::Int(7), TTableSource::Kind::kOne, "result"},
      {"an array of scalars", Arr({Str("a"), Str("b")}), TTableSource::Kind::kOne, "result"},
  };
  for (const SourceCase& c : cases) {
    SCOPED_TRACE(c.name);
    Message m;
    m.params.push_back(c.param);
    const TTableSource s = FindTable(m);
    EXPECT_EQ(s.kind, c.kind);
    EXPECT_EQ(s.path, c.path);
  }
  EXPECT_EQ(FindTable(Message{}).kind, TTableSource::Kind::kNone);
}

// ---------------------------------------------------------------------------------------
// Columns and cells

TEST(TableModel, ColumnsAreEveryMemberNameInFirstSeenOrderAndMissingDiffersFromEmpty) {
  // Row 0 brings id and name, row 1 adds extra, row 2 adds email. Row 2 lists id last, which does
  // not move the column.
  TTableModel m;
  m.SetMessage(Reply(
      Rec({{"count", Value::Int(3)},
           {"items",
            Arr({Rec({{"id", Value::Int(1)}, {"name", Str("Ann")}}),
                 Rec({{"id", Value::Int(2)}, {"extra", Str("")}}),
                 Rec({{"name", Str("Cy")}, {"email", Str("c@x")}, {"id", Value::Int(3)}})})}})));
  EXPECT_EQ(m.Caption(), "Showing result.items (3 rows)");
  EXPECT_EQ(Header(m), QStringList({"#", "id", "name", "extra", "email"}));
  EXPECT_EQ(Column(m, 0), QStringList({"0", "1", "2"}));
  EXPECT_EQ(Column(m, 1), QStringList({"1", "2", "3"}));
  EXPECT_EQ(Column(m, 2), QStringList({"Ann", "", "Cy"}));

  // Row 1 has an empty "extra" and no "name".
  const QModelIndex empty = m.index(1, 3), missing = m.index(1, 2);
  // Both cells have no text to show. The empty string is still valid data without a background,
  // while the missing member gives an invalid QVariant and a background of its own.
  EXPECT_TRUE(empty.data().isValid());
  EXPECT_FALSE(empty.data(TTableModel::kMissingRole).toBool());
  EXPECT_FALSE(missing.data().isValid());
  EXPECT_TRUE(missing.data(TTableModel::kMissingRole).toBool());
  EXPECT_TRUE(missing.data(Qt::BackgroundRole).isValid());
  EXPECT_FALSE(empty.data(Qt::BackgroundRole).isValid());
  EXPECT_EQ(missing.data(Qt::ToolTipRole).toString(), "This row has no member \"name\"");
  EXPECT_EQ(m.FullText(missing), "");
  // A path is built from the row's place and the member's name. Column 0 has the row number and no
  // member, so its path ends at the struct itself.
  EXPECT_EQ(m.PathOf(m.index(2, 4)), "result.items[2].email");
  EXPECT_EQ(m.PathOf(m.index(2, 0)), "result.items[2]");
}

struct CellCase {
  const char* name;
  Value value;
  QString shown;
  // The text that is copied. Empty means it is not compared, except for a string, where the empty
  // text is the expected one.
  QString whole;
};

TEST(TableModel, ScalarsShowTheirTextNestedValuesShowInShortAndCopyWhole) {
  const QString ell(QChar(0x2026));
  std::vector<Member> many;
  // Enough members to overflow one cell. The shown text stops after 120 characters, "{" plus ten
  // members of 11 each plus "member10=", and then gets the ellipsis and the closing brace.
  for (int i = 0; i < 40; ++i) many.push_back({"member" + std::to_string(i), Value::Int(i)});
  const CellCase cases[] = {
      {"int", Value::Int(-42), "-42", "-42"},
      {"i8", Value::I8(9000000000), "9000000000", "9000000000"},
      {"boolean", Value::Boolean(true), "true", "true"},
      {"double", Value::Double(1.5), "1.5", "1.5"},
      {"empty string", Str(""), "", ""},
      {"lines", Str("two\nlines"), QString("two") + QChar(0x21B5) + "lines", "two\nlines"},
      {"long string", Str(std::string(500, 'x')), QString(200, 'x') + ell, QString(500, 'x')},
      {"nil", Value::Nil(), "nil", "nil"},
      {"date", Value::DateTime("20261215T08:00:00"), "20261215T08:00:00", "20261215T08:00:00"},
      {"base64", Value::Base64("Hello"), "SGVsbG8=", "SGVsbG8="},
      {"array of scalars", Arr({Str("red"), Value::Int(2)}), "[red, 2]", "[\"red\",2]"},
      {"empty array", Arr({}), "[]", "[]"},
      {"array of structs", Arr({Rec({{"a", Value::Int(1)}}), Rec({})}), "[2 items]",
       "[{\"a\":1},{}]"},
      {"struct", Rec({{"a", Value::Int(1)}, {"b", Str("x")}, {"c", Arr({Value::Int(1), Arr({})})}}),
       "{a=1, b=x, c=[2 items]}", "{\"a\":1,\"b\":\"x\",\"c\":[1,[]]}"},
      {"big struct", Rec(many),
       "{member0=0, member1=1, member2=2, member3=3, member4=4, member5=5, member6=6, "
       "member7=7, member8=8, member9=9, member10=" +
           ell + "}",
       ""},
  };
  // All cases share one row, each as a member named after the case, so the names must differ.
  // Column 0 is the index, which puts case i in column i + 1.
  std::vector<Member> row;
  for (const CellCase& c : cases) row.push_back({c.name, c.value});
  TTableModel m;
  m.SetMessage(Reply(Arr({Rec(row)})));
  ASSERT_EQ(m.columnCount(), static_cast<int>(std::size(cases)) + 1);
  for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
    const CellCase& c = cases[i];
    SCOPED_TRACE(c.name);
    const QModelIndex at = m.index(0, i + 1);
    EXPECT_EQ(at.data().toString(), c.shown);
    if (!c.whole.isEmpty() || c.value.type() == xmlrpc::Type::String) {
      EXPECT_EQ(m.FullText(at), c.whole);
    }
    EXPECT_EQ(at.data(TTableModel::kCompositeRole).toBool(), c.value.IsComposite());
    EXPECT_EQ(at.data(TTableModel::kPathRole).toString(), QString("result[0].") + c.name);
  }
}

// A scalar reads the same in a cell of either view; the Values view only lets it run longer
// before it is cut.
TEST(TableModel, AScalarReadsTheSameInTheValuesViewAndInTheTable) {
  const QString ell(QChar(0x2026));
  // The string of 199 letters and an emoji is built for the cut at 200: in UTF-16 the emoji takes
  // units 200 and 201, so a plain cut would leave half of it. The string with \xC3 before a
  // bracket is not valid UTF-8 and has to be decoded alike in both views.
  const Value cases[] = {
      Str("tab\there"),
      Str("two\r\nlines"),
      Str("two\nlines, then a long tail" + std::string(5000, 'x')),
      Str(std::string(199, 'x') + "\xF0\x9F\x98\x80 after a character of two halves"),
      Str("not UTF-8: \xC3("),
      Value::DateTime("20261215T08:00:00"),
      Value::Double(1e300),
      Value::I8(-9000000000),
      Value::Boolean(false),
      Value::Base64(std::string(400, '\xFF')),
      Value::Base64("Hi"),
      Value::Nil(),
  };
  for (const Value& v : cases) {
    SCOPED_TRACE(xmlrpc::TypeName(v.type()));
    TTableModel table;
    table.SetMessage(Reply(Arr({Rec({{"v", v}})})));
    TValuesModel values;
    values.SetMessage(Reply(v));
    const QString cell = table.index(0, 1).data().toString();
    const QString row = values.index(0, TValuesModel::kValue).data().toString();
    SCOPED_TRACE(row.left(60).toStdString());
    EXPECT_FALSE(cell.contains('\n') || cell.contains('\r') || cell.contains('\t'));
    // A cell cut short must be the beginning of the longer text, and its last character before the
    // ellipsis must not be the first half of a surrogate pair. An uncut cell must match exactly.
    if (cell.endsWith(ell)) {
      EXPECT_TRUE(row.startsWith(cell.chopped(1)));
      EXPECT_FALSE(cell.chopped(1).back().isHighSurrogate());
    } else {
      EXPECT_EQ(row, cell);
    }
    EXPECT_EQ(table.FullText(table.index(0, 1)), values.ValueTextOf(values.index(0, 0)));
  }
}

TEST(TableModel, WithoutAnArrayOfStructsAStructIsOneRowAndAFaultShowsAsAFault) {
  TTableModel m;
  m.SetMessage(Reply(Rec({{"id", Value::Int(1)}, {"tags", Arr({Str("x")})}})));
  EXPECT_EQ(m.Caption(), "The reply holds no array of structs; showing result");
  // A single struct is one row and needs no index column, so its members start at column 0 and
  // "tags" is column 1.
  EXPECT_FALSE(m.HasIndexColumn());
  EXPECT_EQ(Header(m), QStringList({"id", "tags"}));
  ASSERT_EQ(m.rowCount(), 1);
  EXPECT_EQ(m.PathOf(m.index(0, 1)), "result.tags");

  // The same model is filled again and again here, so each SetMessage() has to drop the columns
  // and rows of the one before.
  m.SetMessage(Reply(Value::Int(7)));
  EXPECT_EQ(Header(m), QStringList({"(value)"}));
  EXPECT_EQ(Column(m, 0), QStringList({"7"}));

  // A list of scalars is a column of them; a struct among them has its own columns.
  m.SetMessage(Reply(Arr({Str("a"), Rec({{"k", Value::Int(1)}})})));
  // The scalar comes first in the array, yet its "(value)" column is placed after the member
  // columns. Row 0 has no "k" and row 1 no plain value, so each has one blank cell.
  EXPECT_EQ(Header(m), QStringList({"#", "k", "(value)"}));
  EXPECT_EQ(Column(m, 2), QStringList({"a", ""}));
  EXPECT_TRUE(m.index(0, 1).data(TTableModel::kMissingRole).toBool());

  auto fault = std::make_shared<Message>();
  fault->kind = Message::Kind::Fault;
  fault->fault = Rec({{"faultCode", Value::Int(4)}, {"faultString", Str("Too many parameters")}});
  m.SetMessage(fault);
  EXPECT_EQ(m.Caption(), "Fault 4: Too many parameters");
  EXPECT_EQ(Header(m), QStringList({"faultCode", "faultString"}));
  EXPECT_EQ(Column(m, 1), QStringList({"Too many parameters"}));
  EXPECT_EQ(m.PathOf(m.index(0, 1)), "fault.faultString");

  m.SetMessage(std::make_shared<Message>());
  EXPECT_EQ(m.Caption(), "The reply holds no values");
  EXPECT_EQ(m.columnCount(), 0);
}

TEST(TableModel, TooManyMemberNamesAreCutAndSaidSo) {
  std::vector<Value> rows;
  // Each row brings a new member name, five more than fit. The columns are then the limit plus one
  // for the index.
  for (int i = 0; i < TTableModel::kMaxColumns + 5; ++i)
    rows.push_back(Rec({{"m" + std::to_string(i), Value::Int(i)}}));
  TTableModel m;
  m.SetMessage(Reply(Arr(std::move(rows))));
  EXPECT_EQ(m.columnCount(), TTableModel::kMaxColumns + 1);
  EXPECT_TRUE(m.ColumnsCut());
  // The caption is expected to give the limit as 1000, so a change of kMaxColumns has to be
  // matched here.
  EXPECT_TRUE(m.Caption().endsWith("; only the first 1000 member names are columns"));
}

// ---------------------------------------------------------------------------------------
// Sorting

TEST(TableModel, SortsNumbersAsNumbersTextAsTextAndMissingCellsLast) {
  TTableModel m;
  m.SetMessage(Reply(Arr({
      Rec({{"n", Value::Int(10)}, {"s", Str("b")}}),
      Rec({{"n", Value::Int(9)}, {"s", Str("A")}}),
      Rec({{"n", Value::I8(5000000000)}}),
      Rec({{"s", Str("a")}, {"n", Value::Double(2.5)}}),
      Rec({{"s", Str("c")}}),
      Rec({{"n", Value::Int(9)}, {"s", Str("a")}}),
  })));
  ASSERT_EQ(Header(m), QStringList({"#", "n", "s"}));
  // Rows compare by the column, then keep the reply's order.
  struct Case {
    int column;
    Qt::SortOrder order;
    QStringList rows;  // the index column after sorting
  };
  // Column n holds 10, 9, 5000000000, 2.5, nothing, 9 for rows 0 to 5, so ascending gives 3, 1, 5,
  // 0, 2, 4. Missing cells stay last in both directions. "A" and "a" are not equal: descending
  // puts row 1 after rows 3 and 5. Column -1 restores the reply's order.
  const Case cases[] = {
      {1, Qt::AscendingOrder, {"3", "1", "5", "0", "2", "4"}},
      {1, Qt::DescendingOrder, {"2", "0", "1", "5", "3", "4"}},
      {2, Qt::AscendingOrder, {"1", "3", "5", "0", "4", "2"}},
      {2, Qt::DescendingOrder, {"4", "0", "3", "5", "1", "2"}},
      {0, Qt::DescendingOrder, {"5", "4", "3", "2", "1", "0"}},
      {-1, Qt::AscendingOrder, {"0", "1", "2", "3", "4", "5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.column << " " << c.order);
    // The sorts run one after another on one model. The second leaves row 5 ahead of row 3, and
    // the third still lists 3 before 5, so ties go by the reply's order and not by the order on
    // screen.
    m.sort(c.column, c.order);
    EXPECT_EQ(Column(m, 0), c.rows);
  }
  m.sort(1, Qt::AscendingOrder);
  EXPECT_EQ(Column(m, 1), QStringList({"2.5", "9", "9", "10", "5000000000", ""}));
  // Paths name the place in the reply, not on the screen: the top row is now the reply's row 3.
  EXPECT_EQ(m.PathOf(m.index(0, 2)), "result[3].s");

  // A selection follows its rows.
  const QPersistentModelIndex held = m.index(4, 2);  // row 2
  // Row 2 has no "s", so it goes to the end. A persistent index follows only if the model updates
  // it during the sort; otherwise it would still say row 4.
  m.sort(2, Qt::AscendingOrder);
  EXPECT_EQ(held.row(), 5);
  EXPECT_EQ(held.sibling(held.row(), 0).data().toString(), "2");
}

// ---------------------------------------------------------------------------------------
// The Values view finds what the table names

TEST(TableModel, EveryCellsPathFindsItsValueInTheValuesViewAndInAScenario) {
  // These names make paths hard: "a.b" beside a member "a" holding "b", a name with brackets, two
  // members "d" in one struct, and an array within an array.
  auto reply = Reply(Rec({{"a.b", Arr({Rec({{"x[0]", Rec({{"k", Value::Int(1)}})},
                                            {"d", Value::Int(1)},
                                            {"d", Arr({Value::Int(2)})},
                                            {"list", Arr({Arr({Str("deep")})})}}),
                                       Rec({{"d", Value::Int(3)}})})},
                          {"a", Rec({{"b", Value::Int(0)}})}}));
  TTableModel table;
  table.SetMessage(reply);
  ASSERT_EQ(table.Source().path, "result[\"a.b\"]");
  TValuesModel values;
  values.SetMessage(reply);
  for (int r = 0; r < table.rowCount(); ++r) {
    for (int c = 0; c < table.columnCount(); ++c) {
      const QModelIndex cell = table.index(r, c);
      if (cell.data(TTableModel::kMissingRole).toBool()) continue;
      // Column 0 shows a number but its path names the whole struct, so the texts are not
      // comparable there.
      const bool row_index = c == 0;
      const QString path = table.PathOf(cell);
      SCOPED_TRACE(path.toStdString());
      const QModelIndex found = values.IndexOfPath(path);
      ASSERT_TRUE(found.isValid());
      EXPECT_EQ(values.PathOf(found), path);
      // The scenario's reader finds the same value.
      Value scratch;
      EXPECT_EQ(ValueAt(*reply, path.toStdString(), scratch), values.ValueOf(found));
      // Of two members named "d", the last: the one the table shows.
      if (!row_index) {
        // Spaces and line breaks are removed because the Values view may lay out nested values
        // with them, while the table's text is compact. No string in this reply contains either,
        // so no content is lost.
        EXPECT_EQ(values.ValueTextOf(found).remove(' ').remove('\n'), table.FullText(cell));
      }
    }
  }
  EXPECT_EQ(values.PathOf(values.IndexOfPath("params[0][\"a.b\"][0].list[0][0]")),
            "result[\"a.b\"][0].list[0][0]");
  // Unquoted dots separate names, so this goes to "b" inside "a" and not to the member "a.b".
  EXPECT_EQ(values.PathOf(values.IndexOfPath("result.a.b")), "result.a.b");
  // None of these may fall back to a nearby value. For example, the last "d" of row 0 is [2], so
  // index 1 is past its end, and result[0] asks for an element of a struct.
  for (const char* wrong : {"", "params", "params[1]", "fault", "fault.faultCode", "result.nope",
                            "result.a.b[x]", "result[\"a.b\"][2]", "result[\"a.b\"][0].d[1]",
                            "result[\"a.b\"][]", "result[0]", "params.a"})
    EXPECT_FALSE(values.IndexOfPath(wrong).isValid()) << wrong;
}

// ---------------------------------------------------------------------------------------
// Copying and exporting

TEST(TableText, FieldsAreQuotedOnlyWhenTheyMustBe) {
  struct Case {
    QString text;
    QChar separator;
    QString field;
  };
  // A field is quoted if it has the separator in use, a quote, CR or LF, and quotes inside are
  // doubled. A lone quote thus becomes four: the doubled one and the pair around it.
  const Case cases[] = {
      {"plain", ',', "plain"},
      {"", ',', ""},
      {"a,b", ',', "\"a,b\""},
      {"a,b", '\t', "a,b"},
      {"a\tb", '\t', "\"a\tb\""},
      {"a\tb", ',', "a\tb"},
      {"say \"hi\"", ',', "\"say \"\"hi\"\"\""},
      {"\"", '\t', "\"\"\"\""},
      {"two\nlines", ',', "\"two\nlines\""},
      {"cr\r", '\t', "\"cr\r\""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DelimitedField(c.text, c.separator), c.field) << c.text.toStdString();
}

class TableViewTest : public ::testing::Test {
 protected:
  TableViewTest() {
    view.SetDesktop(&desktop);
    view.resize(600, 300);
    view.ShowValues(Read(Arr({
        Rec({{"name", Str("a,b")}, {"note", Str("say \"hi\"")}, {"n", Value::Int(1)}}),
        Rec({{"name", Str("x\ny")}, {"n", Value::Int(2)}}),
        Rec({{"name", Str("tab\there")}, {"note", Arr({Str("q\"")})}, {"n", Value::Int(3)}}),
    })));
  }
  QToolButton* Button(const char* name) { return view.findChild<QToolButton*>(name); }
  // Rows and columns are those on screen, after any sort. The range is added to the selection, so
  // a fresh one needs clearSelection() first.
  void Select(int top, int left, int bottom, int right) {
    TTableModel& m = *view.Model();
    view.Grid()->selectionModel()->select(
        QItemSelection(m.index(top, left), m.index(bottom, right)), QItemSelectionModel::Select);
  }

  // Declared before the view, so it is destroyed after it and the pointer given to SetDesktop()
  // stays valid for the view's whole life.
  RecordingDesktop desktop;
  TTableView view;
  TempDir dir;
};

TEST_F(TableViewTest, CopyGivesTheSelectedCellsAsTabSeparatedLines) {
  ASSERT_EQ(Header(*view.Model()), QStringList({"#", "name", "note", "n"}));
  Select(0, 1, 2, 2);
  Button("ResponseTableCopyBtn")->click();
  // The separator is a tab, so "a,b" stays bare and the name with a tab is quoted. The array is
  // copied as its JSON text, where each of the three quotes is doubled. Row 1 has no note and
  // leaves the field empty.
  EXPECT_EQ(QApplication::clipboard()->text(),
            "a,b\t\"say \"\"hi\"\"\"\n\"x\ny\"\t\n\"tab\there\"\t\"[\"\"q\\\"\"\"\"]\"\n");
  // Cells apart: the rows and columns between them give empty fields.
  view.Grid()->clearSelection();
  Select(0, 1, 0, 1);
  Select(2, 3, 2, 3);
  // Rows 0 and 2 and columns 1 and 3 have a selected cell, and these alone make the grid: two
  // lines of two fields, with the two unselected corners empty.
  EXPECT_EQ(view.SelectedText(), "a,b\t\n\t3\n");
  // In the order shown.
  view.Grid()->sortByColumn(3, Qt::DescendingOrder);
  view.Grid()->clearSelection();
  Select(0, 3, 2, 3);
  EXPECT_EQ(view.SelectedText(), "3\n2\n1\n");
}

TEST_F(TableViewTest, ExportWritesTheWholeTableAsCsvThroughTheSaveDialog) {
  const std::string file = (dir / "out.csv").string();
  desktop.save_answers.push_back(QString::fromStdString(file));
  // Sorted the other way round first, so the file shows that rows are written as on screen; the
  // "#" column keeps each row's place in the reply.
  view.Grid()->sortByColumn(3, Qt::DescendingOrder);
  Button("ResponseTableExportBtn")->click();
  ASSERT_EQ(desktop.save_dialogs.size(), 1);
  EXPECT_TRUE(desktop.save_dialogs[0].endsWith(" / csv /  / reply.csv"))
      << desktop.save_dialogs[0].toStdString();
  // Records end in CR LF, while the line break inside a field is kept as it is. With a comma as
  // separator "a,b" is quoted and the tab is not, the reverse of copying.
  EXPECT_EQ(ReadFile(file),
            "#,name,note,n\r\n"
            "2,tab\there,\"[\"\"q\\\"\"\"\"]\",3\r\n"
            "1,\"x\ny\",,2\r\n"
            "0,\"a,b\",\"say \"\"hi\"\"\",1\r\n");

  // Cancelled: nothing written. Unwritable: said so, nothing left behind.
  std::filesystem::remove(file);
  // No answer is queued, so the dialog counts as cancelled. The file of the first export was
  // removed above, and its absence shows that nothing was written.
  Button("ResponseTableExportBtn")->click();
  EXPECT_FALSE(std::filesystem::exists(file));
  desktop.save_answers.push_back(QString::fromStdString((dir / "no/such/folder/x.csv").string()));
  Button("ResponseTableExportBtn")->click();
  ASSERT_EQ(desktop.Errors().size(), 1);
  EXPECT_TRUE(desktop.Errors()[0].startsWith("Cannot write \""))
      << desktop.Errors()[0].toStdString();
}

TEST_F(TableViewTest, AnUnreadableReplySaysWhyAndHasNothingToCopyOrExport) {
  auto unread = std::make_shared<TReplyValues>();
  unread->error = "not XML";
  // Replaces the rows set up by the fixture, so the empty model and the disabled buttons show that
  // the old table is gone.
  view.ShowValues(unread);
  EXPECT_EQ(view.Caption(), "The reply cannot be read as values: not XML");
  EXPECT_EQ(view.Model()->columnCount(), 0);
  EXPECT_FALSE(Button("ResponseTableExportBtn")->isEnabled());
  EXPECT_FALSE(Button("ResponseTableCopyBtn")->isEnabled());
}

// ---------------------------------------------------------------------------------------
// In the window

class TableWindowTest : public WindowTest {
 protected:
};

TEST_F(TableWindowTest, AReplyFromPythonAsATableSortedAndOpenedInTheValuesView) {
  PythonPeer peer;
  Start();
  auto* views = Find<TResponseViews>(*form, "ResponseViews");
  Find<QComboBox>(*form, "ResponseView")->setCurrentText("Table");
  EXPECT_EQ(views->Mode(), "Table");
  auto* grid = Find<QTableView>(*form, "ResponseTableGrid");
  auto* caption = Find<QLabel>(*form, "ResponseTablePath");
  for (const char* name : {"ResponseTable", "ResponseTableGrid", "ResponseTableCopyBtn",
                           "ResponseTableExportBtn", "ResponseTablePath"}) {
    auto* w = Find<QWidget>(*form, name);
    EXPECT_FALSE(w->statusTip().isEmpty()) << name;
    EXPECT_FALSE(w->accessibleName().isEmpty()) << name;
  }

  const std::string row =
      "<value><struct><member><name>id</name><value><int>%ID%</int></value></member>"
      "<member><name>name</name><value>%NAME%</value></member>%MORE%</struct></value>";
  // The lengths 4, 6 and 6 are those of %ID%, %NAME% and %MORE%; a renamed mark needs its length
  // changed too. A mark not found would make replace() throw out_of_range.
  auto make = [&](const std::string& id, const std::string& name, const std::string& more) {
    std::string s = row;
    s.replace(s.find("%ID%"), 4, id);
    s.replace(s.find("%NAME%"), 6, name);
    s.replace(s.find("%MORE%"), 6, more);
    return s;
  };
  // The server's echo returns its argument unchanged, so the table shows this very struct. The ids
  // 10, 9, 100 would sort as 10, 100, 9 if taken as text.
  ExecuteAt(peer.port(),
            CallText("echo",
                     "<param><value><struct><member><name>total</name><value><int>3</int></value>"
                     "</member><member><name>items</name><value><array><data>" +
                         make("10", "ten", "") +
                         make("9", "nine",
                              "<member><name>groups</name><value><array><data><value>admin</value>"
                              "<value>ops</value></data></array></value></member>") +
                         make("100", "hundred", "") +
                         "</data></array></value></member></struct>"
                         "</value></param>"));
  // This reference is used again after the fault reply, so the grid has to keep one model and
  // refill it.
  TTableModel& m = *qobject_cast<TTableModel*>(grid->model());
  EXPECT_EQ(caption->text(), "Showing result.items (3 rows)");
  EXPECT_EQ(Header(m), QStringList({"#", "id", "name", "groups"}));
  EXPECT_EQ(Column(m, 3), QStringList({"", "[admin, ops]", ""}));

  // A click on the title sorts; numbers by value.
  QHeaderView* header = grid->horizontalHeader();
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                    QPoint(header->sectionViewportPosition(1) + 5, header->height() / 2));
  EXPECT_EQ(Column(m, 1), QStringList({"9", "10", "100"}));

  // Ctrl+C copies the selection.
  grid->setFocus();
  grid->selectionModel()->select(QItemSelection(m.index(0, 1), m.index(1, 2)),
                                 QItemSelectionModel::ClearAndSelect);
  QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), "9\tnine\n10\tten\n");

  // A double-click on the nested value shows it in the Values view.
  const QModelIndex groups = m.index(0, 3);
  // As a person double-clicks: a click, then the second press.
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(groups).center());
  QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(groups).center());
  EXPECT_EQ(views->Mode(), "Values");
  auto* tree = Find<QTreeView>(*form, "ValuesTree");
  auto* values = qobject_cast<TValuesModel*>(tree->model());
  // After the sort the top row is the reply's items[1], and the path must name that place and not
  // row 0.
  EXPECT_EQ(values->PathOf(tree->currentIndex()), "result.items[1].groups");
  EXPECT_TRUE(tree->isExpanded(tree->currentIndex().parent()));

  // A fault shows as one.
  Find<QComboBox>(*form, "ResponseView")->setCurrentText("Table");
  ExecuteAt(peer.port(), CallText("fail", ""));
  EXPECT_EQ(caption->text(), "Fault 4: Too many parameters");
  EXPECT_EQ(Column(m, 1), QStringList({"Too many parameters"}));

  // Shown again after a restart.
  Exit();
  // The pointers and the model reference taken above belong to the form that was exited, so the
  // new form is searched afresh.
  EXPECT_EQ(Start().findChild<TResponseViews*>("ResponseViews")->Mode(), "Table");
}

// Hostile values reach the table as they reach the Values view: a clear error or a bounded
// table, never a crash.
TEST_F(TableWindowTest, HostileValuesInTheTable) {
  Start();
  Find<QComboBox>(*form, "ResponseView")->setCurrentText("Table");
  auto* grid = Find<QTableView>(*form, "ResponseTableGrid");
  auto* caption = Find<QLabel>(*form, "ResponseTablePath");
  for (const HostileCase& c : HostileValueCases()) {
    SCOPED_TRACE(c.name);
    LoopbackServer server(c.scripts);
    ExecuteAt(server.Port(), CallText("x", ""));
    // Paints at once, inside the test, so that drawing the hostile values is covered as well and
    // not left to a later event.
    grid->viewport()->repaint();
    const TTableModel& m = *qobject_cast<TTableModel*>(grid->model());
    if (!c.json_error.empty()) {
      EXPECT_NE(caption->text().indexOf(QString::fromStdString(c.json_error)), -1)
          << caption->text().toStdString();
      EXPECT_EQ(m.columnCount(), 0);
    } else {
      EXPECT_EQ(caption->text(), "The reply holds no array of structs; showing result");
      ASSERT_EQ(m.rowCount(), 1);
      const QString cell = m.index(0, 0).data().toString();
      if (c.name == "AHugeBase64Value") {
        EXPECT_EQ(Header(m), QStringList({"(value)"}));
        // The limit of 201 is 200 characters and the ellipsis.
        EXPECT_TRUE(cell.startsWith("QUJD") && cell.size() <= 201) << cell.size();
      } else {
        EXPECT_EQ(Header(m), QStringList({"m"}));
        EXPECT_EQ(cell, "");
      }
    }
    // Emptying the Response text clears the table's caption too, so the next case starts without
    // the caption of this one.
    Find<TTextView>(*form, "Response")->clear();
    EXPECT_EQ(caption->text(), "");
  }
}

}  // namespace
}  // namespace brevandt::test

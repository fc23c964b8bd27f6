#pragma once
// The Table view of a reply: an array of structs as rows, one column per member name (every
// name any row has, in the order they first appear), after a column of the rows' indexes.
// The array is the reply's first param when that is one, else the nearest one it holds,
// breadth-first. Cells are made into text only when the grid asks for them, and sorting
// orders row numbers rather than values, so a hundred thousand rows open and sort at once.
#include <QAbstractTableModel>
#include <QString>
#include <QWidget>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "window/pages/values_view.h"
#include "xmlrpc/value.h"

class QIODevice;
class QItemSelection;
class QLabel;
class QTableView;
class QToolButton;

#include "window/widgets/controls.h"

namespace brevandt {

class TDesktop;

// What a table shows of a message.
struct TTableSource {
  enum class Kind {
    kNone,   // no params
    kArray,  // an array of structs: a row each
    kOne,    // no array of structs: the first param as one row
    kFault,  // the fault's struct as one row
  };
  Kind kind = Kind::kNone;
  // The value's path as a scenario names it ("result.items", "fault").
  std::string path;
  const xmlrpc::Value* value = nullptr;
};

// The array of structs nearest the first param: the param itself, else the first found
// breadth-first by path. An array of structs holds at least one item and nothing but structs.
TTableSource FindTable(const xmlrpc::Message& message);

class TTableModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Role {
    kPathRole = Qt::UserRole,  // the cell's value path, QString (the row's for the index)
    kMissingRole,              // true where the row has no member of the column's name
    kCompositeRole,            // true for an array or a struct
  };
  // At most this many member names become columns; a reply with more says so.
  static constexpr int kMaxColumns = 1000;

  explicit TTableModel(QObject* parent = nullptr);
  ~TTableModel() override;

  // Shows the message's table; the message is shared, not copied.
  void SetMessage(std::shared_ptr<const xmlrpc::Message> message);
  void Clear();

  const TTableSource& Source() const { return source_; }
  // Whether the first column holds the rows' indexes: it does when the rows are an array's.
  bool HasIndexColumn() const {
    return source_.value && source_.value->type() == xmlrpc::Type::Array;
  }
  // True when the rows held more member names than kMaxColumns.
  bool ColumnsCut() const { return columns_cut_; }
  // What the table shows, in a line: "Showing result.items", or why it is empty.
  QString Caption() const;

  // The cell's whole text, for copying (WholeText): a scalar as its text (base64 in canonical
  // base64, nil as "nil"), an array or a struct as JSON on one line, a missing member as
  // nothing.
  QString FullText(const QModelIndex& index) const;
  QString PathOf(const QModelIndex& index) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  // Numbers (int, i8, double, boolean) by value before text, text by its characters (case
  // aside, then exactly), arrays and structs by their size, then nil; a missing member
  // always last. Rows that compare equal keep their order. A column below 0 restores the
  // reply's order.
  void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

 private:
  const xmlrpc::Value& RowValue(int row) const;
  int SourceRow(int row) const;
  std::string RowPath(int row) const;
  // The row's value of the column: null when the row lacks it. `column` counts members
  // (the index column excluded).
  const xmlrpc::Value* Cell(int row, int column) const;
  int MemberColumn(const QModelIndex& index) const;
  void FindColumns();

  std::shared_ptr<const xmlrpc::Message> message_;
  TTableSource source_;
  std::vector<std::string> columns_;
  // A last column for rows that are no structs: the row's value itself.
  bool whole_column_ = false;
  bool columns_cut_ = false;
  // Shown row -> row of the source; empty while in the source's order.
  std::vector<int> order_;
};

// A field of delimited text: quoted, its quotes doubled, when it holds the separator, a
// quote or a line break; else as it is.
QString DelimitedField(const QString& text, QChar separator);
// The whole table as CSV (a header line, then a line each row in the order shown; lines end
// in CR LF), written in pieces as it is made. False when the device fails.
bool WriteCsv(const TTableModel& model, QIODevice& out);

// The grid with its tools: copy, export, the line saying what is shown; a double-click on
// an array or a struct (or on a row's index) asks for it in the Values view.
class TTableView : public QWidget {
  Q_OBJECT

 public:
  explicit TTableView(QWidget* parent = nullptr);

  // The desktop whose save dialog Export asks for a file name and whose error box tells of
  // a file that cannot be written. Without one, Export does nothing.
  void SetDesktop(TDesktop* desktop) { desktop_ = desktop; }

  // Shows the reply's table, or why the reply cannot be read.
  void ShowValues(std::shared_ptr<const TReplyValues> values);
  void Clear();

  TTableModel* Model() const { return model_; }
  QTableView* Grid() const { return grid_; }
  QString Caption() const;

  // The selected cells as tab-separated lines, rows in the order shown; a cell inside the
  // selection's rows and columns that is not selected itself gives an empty field.
  QString SelectedText() const;
  void Copy();
  void Export();
  // Chooses the next cell after the current one (row by row, wrapping round) whose text
  // holds `text`, regardless of case, and says which of how many it is.
  TFindCount Find(const QString& text);

 signals:
  // A value to show in the Values view, by its path ("result[12].groups").
  void OpenValue(const QString& path);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void SizeColumns();
  void SetRowHeight();

  TTableModel* model_;
  QTableView* grid_;
  QLabel* caption_;
  QToolButton* copy_;
  QToolButton* export_;
  TDesktop* desktop_ = nullptr;
  QString export_dir_;
};

}  // namespace brevandt

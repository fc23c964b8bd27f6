#pragma once
// The parameters editor of the Request page: the call in the request text as a method name
// and a table of parameters, a type and a value each (a struct or an array as JSON text).
// The request text stays what is sent: an edit of the table writes the whole call into it,
// indented, once every cell reads as its type; an edit of the text is read back into the
// table a moment later, when it reads as a call. While the text does not read as one, or is
// too large for the table, the table says why and takes no edits, so the editor never
// rewrites a text it could not read. A parameter that holds a {{name}} reference (a variable
// put in when the call is sent) shows as it stands, takes no edits, and is written back
// exactly as the text held it. Hidden, the editor reads nothing.
#include <QStyledItemDelegate>
#include <QTimer>
#include <QWidget>
#include <string>
#include <vector>

#include "xmlrpc/value.h"
#include "xmlrpc/value_reader.h"
#include "xmlrpc/value_writer.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTableWidget;
class QTableWidgetItem;
class QToolButton;

namespace brevandt {

class TParamsEditor : public QWidget {
  Q_OBJECT

 public:
  enum Column { kType, kValue, kColumns };
  // Texts larger than this are left to the text editor.
  static constexpr std::size_t kMaxText = 8u << 20;
  // How long the text must rest before it is read again.
  static constexpr int kReadDelayMs = 250;
  // Up to this size an edit of the table can be undone in the text (the old text and the
  // new together), and the method name is written at every key (the text as last read or
  // written); a larger call takes the name once it is typed.
  static constexpr std::size_t kMaxUndoText = 1u << 20;
  // A value whose text is longer shows only its start, and is edited in the text.
  static constexpr int kMaxCellText = 4096;

  // The type names the Type column offers, in the order it offers them.
  static const std::vector<QString>& TypeNames();

  // `request` is the text the editor reads and writes; it must outlive the editor.
  explicit TParamsEditor(QPlainTextEdit* request, QWidget* parent = nullptr);

  // True while a change of the text waits to be read.
  bool Pending() const { return read_timer_.isActive(); }
  // Reads the text now (what the timer does once the text rests).
  void ReadText();

  // Adds a string parameter after the current row (at the end when none is current),
  // removes the current one, moves it up or down. Each writes the text.
  void AddParam();
  void RemoveParam();
  void MoveParam(int by);

  // Ends what is being typed as leaving it would: an open cell editor gives its text to the
  // table (which writes the text or marks the cell), a method name being typed is written,
  // and a text that waits to be read is read. A command that sends or saves the text calls it
  // first, whether it came from a button or a key.
  void FinishEditing();
  // A text that is no call yet and is no mistake either (the start-up template): the table
  // waits for a call without calling the text wrong.
  void SetUncheckedText(const QString& text) { unchecked_text_ = text; }

  // The first cell that does not read as its type, while the table shows the call: "Parameter
  // 2 (int): "20x" is not a whole number"; empty when every cell reads (or the editor is
  // hidden). The request text still holds the value before that edit.
  QString InvalidCell() const;

  // How the calls it writes are written (a server's dialect).
  void SetDialect(const xmlrpc::Dialect& dialect) { dialect_ = dialect; }

  QLineEdit* Method() const { return method_; }
  QTableWidget* Table() const { return table_; }
  QLabel* Message() const { return message_; }
  QToolButton* AddButton() const { return add_; }
  QToolButton* RemoveButton() const { return remove_; }
  QToolButton* UpButton() const { return up_; }
  QToolButton* DownButton() const { return down_; }

 protected:
  void showEvent(QShowEvent* e) override;
  void changeEvent(QEvent* e) override;

 private:
  struct Param {
    xmlrpc::Value value;
    QString error;  // why the cell's text does not read as its type; empty when it does
    // It holds a {{name}} reference: its cells show `shown` and take no edits.
    bool refers = false;
    QString shown;
    // Its <value> element as it stands in the text, written back as it is; empty: `value`
    // is written (it holds the reference in a text of its own).
    std::string source;
  };

  void FitTypeColumn();
  void TextChanged();
  void ItemChanged(QTableWidgetItem* item);
  void MethodEdited();
  void MethodDone();
  // Shows the call read from `text` in the table (the text is not touched).
  void Fill(const std::string& method, std::vector<xmlrpc::Value> params, const std::string& text,
            const std::vector<xmlrpc::ParamSource>& sources);
  void FillRow(int row);
  // Shows a parameter that reads in its value cell.
  void ShowValue(QTableWidgetItem* cell, const Param& p);
  // A parameter edited in its cell that holds a reference: `typed` as a scalar of `type`
  // (its whole text a reference), or the value read from the cell.
  Param TypedReference(const std::string& type, const QString& typed) const;
  Param ValueWithReference(xmlrpc::Value value) const;
  // Writes the table into the text when every cell reads; says why not otherwise.
  void WriteText();
  // The table takes edits only while it shows the text.
  void SetReadable(bool readable, const QString& why);
  void ShowState();
  // True when the text changed since the table was filled: the change is read first and the
  // edit that met it is dropped.
  bool Stale();

  QPlainTextEdit* request_;
  QLineEdit* method_;
  QTableWidget* table_;
  QLabel* message_;
  QToolButton *add_, *remove_, *up_, *down_;
  QTimer read_timer_;
  std::vector<Param> params_;
  bool readable_ = false;
  bool filling_ = false;       // the table is being filled from the text
  bool writing_ = false;       // the text is being written from the table
  bool text_unread_ = true;    // the text changed while the editor was hidden
  bool method_waits_ = false;  // a method name typed, not yet written (a large call)
  std::size_t text_size_ = 0;  // of the text as last read or written
  QString unreadable_;
  QString unchecked_text_;
  // The text is the unchecked one: the message is a hint, not a fault.
  bool unchecked_ = false;
  QString written_error_;
  xmlrpc::Dialect dialect_;
};

// The Type column's editor: a list of the type names.
class TTypeDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model,
                    const QModelIndex& index) const override;
};

}  // namespace brevandt

#pragma once
// The Response page's choice of view: Text (the reply's display text in the Response memo),
// Values (the reply read as values), XML (the reply indented and coloured) and Table (an
// array of structs in the reply as rows and columns). The reply is kept as it came; it is
// read for Values, Table or XML only when that view is shown, and read once for both
// Values and Table.
#include <QWidget>
#include <memory>
#include <optional>
#include <string>

#include "window/pages/values_view.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QStackedWidget;

namespace brevandt {

class TDesktop;
class TTableView;
class TTextView;
class TXmlView;

class TResponseViews : public QWidget {
  Q_OBJECT

 public:
  // `text` becomes the first view.
  TResponseViews(TTextView* text, QWidget* parent = nullptr);

  // The view's name: "Text", "Values", "XML", "Table" or "Wire" (the exchange as it went).
  QString Mode() const;
  // Any other name chooses Text.
  void SetMode(const QString& mode);
  // Whether the view shown reads the reply as values, so an exchange may read them first.
  bool WantsValues() const;
  // The desktop whose dialogs the Table view's export uses.
  void SetDesktop(TDesktop& desktop);

  // The reply the Values and XML views show; the Text view is filled by its owner. The
  // text is shared, not copied; `values`, when given, is the reply read as values already.
  void SetReply(std::shared_ptr<const std::string> xml,
                std::optional<TReplyValues> values = std::nullopt);
  void Clear();
  // The Wire view's text: the last exchange of Execute as it went over the wire.
  void SetWire(const QString& text);

  QComboBox* Selector() const { return selector_; }
  TValuesView* Values() const { return values_; }
  TXmlView* Xml() const { return xml_; }
  TTableView* Table() const { return table_; }
  QPlainTextEdit* Wire() const { return wire_; }

  // Finds the find field's text in the view shown (Ctrl+F, Enter for the next); the Values
  // view has a find field of its own.
  void FindNext();

 private:
  void Refresh();
  // The reply as values, read on first use and then shared by the views.
  std::shared_ptr<const TReplyValues> ReadValues();

  QComboBox* selector_;
  QLineEdit* find_;
  QLabel* find_count_;
  TTextView* text_;
  QStackedWidget* stack_;
  TValuesView* values_;
  TXmlView* xml_;
  TTableView* table_;
  QPlainTextEdit* wire_;
  std::shared_ptr<const std::string> reply_;
  std::shared_ptr<const TReplyValues> values_read_;
  bool values_stale_ = false;
  bool xml_stale_ = false;
  bool table_stale_ = false;
};

}  // namespace brevandt

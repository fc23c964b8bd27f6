#pragma once
// The Values view of a reply: its values as a tree of name or index, type and value, with a
// fault's code and string at the top and the count of children on arrays and structs.
// The model makes a row's children only when the view asks for them, so a reply of a
// hundred thousand structs shows its first rows at once.
#include <QAbstractItemModel>
#include <QWidget>
#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "window/exchange/reply_values.h"
#include "xmlrpc/value.h"

class QLabel;
class QLineEdit;
class QTreeView;
class QToolButton;

namespace brevandt {

class TDesktop;

class TValuesModel : public QAbstractItemModel {
  Q_OBJECT

 public:
  enum Column { kName, kType, kValue, kColumns };

  explicit TValuesModel(QObject* parent = nullptr);
  ~TValuesModel() override;

  // Shows the message's values (the params, a fault's members, a call's params).
  void SetMessage(xmlrpc::Message message);
  // The same, sharing the message rather than owning it.
  void SetMessage(std::shared_ptr<const xmlrpc::Message> message);
  void Clear();

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  bool hasChildren(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

  // The value's path as a scenario names it (exchange/value_path.h): "result.uid",
  // "result[0].name", "params[1]", "fault.faultCode", result["a.b"].
  QString PathOf(const QModelIndex& index) const;
  // The value of a row; null for an invalid index.
  const xmlrpc::Value* ValueOf(const QModelIndex& index) const;
  // The whole value (WholeText): a scalar as its text (base64 in canonical base64), an array
  // or a struct as indented JSON.
  QString ValueTextOf(const QModelIndex& index) const;
  // The next row after `from` (in reading order, wrapping round) whose name or value holds
  // `text`, regardless of case; invalid when none does.
  QModelIndex Find(const QString& text, const QModelIndex& from) const;
  // The same, with where the match found stands among all matches (1-based) and how many
  // there are; 0 of 0 when none.
  struct TMatch {
    QModelIndex index;
    int ordinal = 0;
    int total = 0;
  };
  TMatch FindMatch(const QString& text, const QModelIndex& from) const;
  // The message shown; null when none.
  const xmlrpc::Message* Message() const { return message_.get(); }
  // The row of the value at a scenario's `path`, the value a scenario's check finds there;
  // invalid when there is none (a path to no row, such as "params" or "fault", included).
  QModelIndex IndexOfPath(const QString& path) const;

 private:
  struct Node;
  Node* NodeOf(const QModelIndex& index) const;
  Node* Child(Node* parent, int row) const;
  int ChildCount(const Node* node) const;
  QModelIndex IndexOf(const std::vector<int>& rows) const;

  std::shared_ptr<const xmlrpc::Message> message_;
  std::unique_ptr<Node> root_;
};

// The tree with its tools: find, expand all, collapse all, copy value, copy path; or the
// reason the reply cannot be read as values.
class TValuesView : public QWidget {
  Q_OBJECT

 signals:
  // "Capture as variable": the current row's value, at `path` (as a scenario names it).
  void CaptureWanted(const QString& path, const xmlrpc::Value& value);

 public:
  explicit TValuesView(QWidget* parent = nullptr);

  // Reads the reply; a text that is not XML-RPC shows its error instead of values.
  void ShowReply(const std::string& xml);
  // Shows a reply read already.
  void ShowValues(TReplyValues values);
  // The same, sharing the values with other views.
  void ShowValues(std::shared_ptr<const TReplyValues> values);
  void Clear();

  QTreeView* Tree() const { return tree_; }
  TValuesModel* Model() const { return model_; }
  // The error shown instead of values; empty when the reply was read.
  QString Error() const;
  QLineEdit* FindEdit() const { return find_; }

  void FindNext();
  // Writes the reply's values as JSON (a response's params as an array, a fault as its
  // object) to a file the user names.
  void SaveJson();
  // The desktop's dialogs, for SaveJson.
  void SetDesktop(TDesktop* desktop) { desktop_ = desktop; }
  // Makes the value at `path` the current row, opening its parents; false when there is
  // no such value.
  bool SelectPath(const QString& path);
  void CopyValue();
  void CopyPath();
  // Asks for the selected value to be kept as a variable (CaptureWanted); beeps without one.
  void CaptureValue();
  // The value of the current row; null when none is chosen.
  const xmlrpc::Value* SelectedValue() const;
  void ExpandAll();
  void CollapseAll();

 private:
  TValuesModel* model_;
  QTreeView* tree_;
  QLabel* error_;
  QLineEdit* find_;
  QLabel* find_count_;
  TDesktop* desktop_ = nullptr;
  QString save_dir_;
};

}  // namespace brevandt

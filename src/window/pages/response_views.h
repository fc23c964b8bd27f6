#pragma once
// The Response page's choice of view: Text (the reply's display text in the Response memo),
// Values (the reply read as values) and XML (the reply indented and coloured). The reply is
// kept as it came; it is read for Values or XML only when that view is shown.
#include <QWidget>
#include <memory>
#include <optional>
#include <string>

#include "window/pages/values_view.h"

class QComboBox;
class QPlainTextEdit;
class QStackedWidget;

namespace brevandt {

class TTextView;
class TXmlView;

class TResponseViews : public QWidget {
  Q_OBJECT

 public:
  // `text` becomes the first view.
  TResponseViews(TTextView* text, QWidget* parent = nullptr);

  // The view's name: "Text", "Values", "XML" or "Wire" (the exchange as it went).
  QString Mode() const;
  // Any other name chooses Text.
  void SetMode(const QString& mode);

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
  QPlainTextEdit* Wire() const { return wire_; }

 private:
  void Refresh();

  QComboBox* selector_;
  QStackedWidget* stack_;
  TValuesView* values_;
  TXmlView* xml_;
  QPlainTextEdit* wire_;
  std::shared_ptr<const std::string> reply_;
  std::optional<TReplyValues> values_read_;
  bool values_stale_ = false;
  bool xml_stale_ = false;
};

}  // namespace brevandt

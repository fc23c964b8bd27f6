#pragma once
// The XML view of a reply: the text indented, an element a line, with colours for tags,
// attribute names, attribute values and text. It reads any text, well-formed or not.
#include <QPlainTextEdit>
#include <string>
#include <string_view>

namespace brevandt {

// The text with each element on a line of its own, two blanks a level; an element holding
// only text stays on one line with it. Blank text between tags is dropped, other text kept.
std::string IndentXml(std::string_view xml);

class TXmlView : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit TXmlView(QWidget* parent = nullptr);
  void ShowReply(const std::string& xml);

 protected:
  // A new palette (the desktop turned dark or light) colours the text again.
  void changeEvent(QEvent* e) override;

 private:
  class THighlighter;
  THighlighter* highlighter_;
};

}  // namespace brevandt

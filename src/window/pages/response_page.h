#pragma once
// The Response page: fault lines, help texts and signatures in ResponseMsg above the reply,
// which shows in the view chosen (Text, Values, XML, Wire); a fault shows red.
#include <QString>
#include <QWidget>
#include <memory>
#include <string>

class QPlainTextEdit;
class QSplitter;

#include "window/widgets/setting_rows.h"

namespace brevandt {

class TDesktop;
class TResponseViews;
class TTextView;
class TXMLRPCResponse;
namespace xmlrpc {
class Value;
}
struct TPreparedReply;

class TResponsePage : public QWidget {
  Q_OBJECT

 public:
  explicit TResponsePage(TDesktop& desktop, QWidget* parent = nullptr);

  // Adds the reply to the views: a fault red, with its line in the messages and three beeps
  // (one beep otherwise) when `beep`. `prepared`, when given, is what the exchange's thread
  // has read of the reply already. Returns the text whose packed form is the reply's log
  // line: the display text, or the reply itself (the same once packed).
  std::shared_ptr<const std::string> ShowReply(const TXMLRPCResponse& response,
                                               TPreparedReply* prepared, bool beep);
  // Empties the messages and the reply.
  void Clear();
  void ClearReply();
  // A line in the messages above the reply (its CR LF breaks as lines of their own).
  void AddMessage(const QString& line);
  // A line of the reply's text.
  void AddReplyLine(const QString& line);
  // The Wire view's text: the last exchange of Execute as it went over the wire.
  void SetWire(const QString& text);
  // The view: "Text", "Values", "XML" or "Wire"; any other name chooses Text.
  QString ViewMode() const;
  // Whether the view shown reads the reply as values (Values, Table).
  bool WantsValues() const;
  void SetViewMode(const QString& mode);
  // The height of the messages, as the user last left it once the page was shown.
  int MessageHeight() const { return message_height_; }
  void SetMessageHeight(int height);
  // The page's rows of the settings file.
  TSettingRows SettingRows();

 signals:
  // What the reply is when it is no XML-RPC document (a web page, nothing, not XML).
  void Status(const QString& text);
  // The Values view's value at `path` is to be kept as a variable.
  void CaptureWanted(const QString& path, const xmlrpc::Value& value);

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  TDesktop& desktop_;
  QSplitter* splitter_;
  QPlainTextEdit* messages_;
  TTextView* reply_;
  TResponseViews* views_;
  int message_height_ = 80;
};

}  // namespace brevandt

#pragma once
// Help for writing a methodCall in a plain text editor: colours for tags, XML-RPC names and
// values; a check, once typing pauses, that reads the text as the exchange would and marks the
// first place it cannot be read; and completion of method names and type tags. The help never
// changes the text by itself: only an accepted completion writes into it.
#include <QObject>
#include <QString>
#include <QStringList>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>
#include <QTextCursor>
#include <optional>

class QCompleter;
class QPalette;
class QPlainTextEdit;
class QStringListModel;
class QTimer;

namespace brevandt {

// The looks of each kind of text, for one palette.
struct TXmlRpcFormats {
  QTextCharFormat tag;      // markup: brackets, names XML-RPC does not know, attributes
  QTextCharFormat type;     // XML-RPC's element names: int, struct, methodName...
  QTextCharFormat value;    // text between tags
  QTextCharFormat comment;  // comments, declarations
  QColor problem;           // the wavy underline under a problem
};

// Formats whose colours stand out from the palette's base, light or dark: fixed hues whose
// lightness is moved away from the base's until the text reads clearly on it.
TXmlRpcFormats XmlRpcFormats(const QPalette& palette);

// True for the element names of XML-RPC (the types, "value", "methodName"...).
bool IsXmlRpcName(const QString& name);

class TXmlRpcHighlighter : public QSyntaxHighlighter {
  Q_OBJECT

 public:
  TXmlRpcHighlighter(QTextDocument* document, const QPalette& palette);

  // New colours (the editor's palette changed); colours the whole text again.
  void SetPalette(const QPalette& palette);
  const TXmlRpcFormats& Formats() const { return formats_; }

  // Underlines `length` characters from `position` of the document; the mark moves with the
  // text as it is edited. Length 0 takes the mark away.
  void MarkProblem(int position, int length);
  // The marked span now; length 0 when none.
  int ProblemStart() const;
  int ProblemLength() const;
  // True while the colours change on their own (a mark, a new palette): the document then
  // reports a change although its text stays as it was.
  bool Restyling() const { return restyling_ > 0; }

 protected:
  void highlightBlock(const QString& text) override;

 private:
  void RehighlightSpan(const QTextCursor& span);
  TXmlRpcFormats formats_;
  QTextCursor problem_;  // its selection is the span; null when none
  int restyling_ = 0;
};

// Where a request text cannot be read as a methodCall: the place (1-based line, and column in
// characters), the span to mark, and the reader's words.
struct TRequestProblem {
  int line = 0;
  int column = 0;
  int position = 0;  // in the document
  int length = 0;
  QString message;
};

// Reads the document's text, as the window sends it (lines ended by CR LF), with the
// exchange's reader, a typed value that is only a {{name}} reference taken as its type
// (ReadRequestTemplate). None for a text that reads as a methodCall, and for a blank one.
std::optional<TRequestProblem> FindRequestProblem(const QTextDocument& document);

// Attaches the colours, the check and the completion to an editor; it belongs to the editor.
class TRequestEditorHelp : public QObject {
  Q_OBJECT

 public:
  // The pause in typing after which the text is checked.
  static constexpr int kCheckDelayMs = 300;

  explicit TRequestEditorHelp(QPlainTextEdit* editor);

  // The names completion offers inside <methodName>.
  void SetMethodNames(const QStringList& names);
  const QStringList& MethodNames() const { return method_names_; }

  TXmlRpcHighlighter* Highlighter() const { return highlighter_; }
  QCompleter* Completer() const { return completer_; }
  // The last problem found; none before the first check and while the text reads.
  const std::optional<TRequestProblem>& LastProblem() const { return problem_; }

  // Checks at once rather than after the pause.
  void CheckNow();
  // A text that is not checked: one that only shows where a call goes (placeholders in
  // comments), which no one is meant to send as it stands.
  void SetUncheckedText(const QString& text) { unchecked_text_ = text; }

 signals:
  // After each check: the first problem, or none.
  void Problem(int line, int column, const QString& message);
  void NoProblem();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // What completion offers where the cursor stands.
  struct Context {
    enum Kind { kNone, kMethod, kTypeAfterBracket, kType } kind = kNone;
    int start = 0;  // where the typed prefix begins
    QString prefix;
  };
  Context ContextAtCursor() const;
  // Shows, filters or hides the list for the text before the cursor; `asked`: the user asked
  // for it (Ctrl+Space), so it shows even for an empty prefix.
  void UpdateCompletion(bool asked);
  void Accept(const QString& choice);
  void AcceptCurrent();
  bool PopupShown() const;

  QPlainTextEdit* editor_;
  TXmlRpcHighlighter* highlighter_;
  QTimer* check_timer_;
  QCompleter* completer_;
  QStringListModel* model_;
  QStringList method_names_;
  Context context_;
  std::optional<TRequestProblem> problem_;
  QString unchecked_text_;
};

}  // namespace brevandt

// The XML view: an indenter that needs no well-formed input, and a highlighter.
#include "window/pages/xml_view.h"

#include <QEvent>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>
#include <vector>

#include "window/widgets/controls.h"
#include "window/widgets/syntax_colors.h"

namespace brevandt {

namespace {

struct Token {
  // Text includes CDATA sections; Other is for comments, processing instructions and declarations.
  enum Kind { Text, Open, Close, Empty, Other } kind;
  // A view into the caller's XML, so that text must outlive the tokens.
  std::string_view text;
};

// Cuts the input into tokens without gaps or overlaps: joined again they give the same text.
// Something left open runs to the end of the input, and each round takes at least one character,
// so the loop ends on any input.
std::vector<Token> Tokens(std::string_view xml) {
  std::vector<Token> out;
  std::size_t i = 0;
  while (i < xml.size()) {
    if (xml[i] != '<') {
      const std::size_t end = std::min(xml.find('<', i), xml.size());
      out.push_back({Token::Text, xml.substr(i, end - i)});
      i = end;
      continue;
    }
    auto until = [&](std::string_view close) {
      const std::size_t at = xml.find(close, i + 1);
      return at == std::string_view::npos ? xml.size() : at + close.size();
    };
    std::size_t end;
    Token::Kind kind = Token::Other;
    if (xml.substr(i, 4) == "<!--") {
      end = until("-->");
    } else if (xml.substr(i, 9) == "<![CDATA[") {
      end = until("]]>");
      // Counted as text, so that <a><![CDATA[x]]></a> can stay on one line.
      kind = Token::Text;
    } else if (xml.substr(i, 2) == "<?") {
      end = until("?>");
    } else {
      // A tag ends at the first '>' outside quotes.
      end = i + 1;
      char quote = 0;
      // Inside quotes '>' is ordinary: <a b="x>y"> is one tag. The quote character is remembered,
      // so an apostrophe within double quotes does not close them.
      while (end < xml.size() && (quote || xml[end] != '>')) {
        if (quote && xml[end] == quote) {
          quote = 0;
        } else if (!quote && (xml[end] == '"' || xml[end] == '\'')) {
          quote = xml[end];
        }
        ++end;
      }
      if (end < xml.size()) ++end;
      const std::string_view tag = xml.substr(i, end - i);
      if (tag.size() > 1 && tag[1] == '/') {
        kind = Token::Close;
      } else if (tag.size() > 1 && tag[1] == '!') {
        kind = Token::Other;
      } else if (tag.size() >= 2 && tag[tag.size() - 2] == '/') {
        kind = Token::Empty;
      } else {
        kind = Token::Open;
      }
    }
    out.push_back({kind, xml.substr(i, end - i)});
    i = end;
  }
  return out;
}

bool Blank(std::string_view s) {
  return s.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

}  // namespace

class TXmlView::THighlighter : public QSyntaxHighlighter {
 public:
  explicit THighlighter(TXmlView* view) : QSyntaxHighlighter(view->document()), view_(view) {}

 protected:
  // Colours each line by itself from its first character and passes no state on to the next. For
  // <a b="x"> it sets "<a" as tag, " b" and "=" as name, the quoted x as value and ">" as tag.
  void highlightBlock(const QString& line) override {
    // The colours of the palette the view has now (a dark desktop gets light ones).
    const TSyntaxColors colors = SyntaxColors(view_->palette());
    QTextCharFormat tag, name, value, text;
    tag.setForeground(colors.tag);
    name.setForeground(colors.name);
    value.setForeground(colors.value);
    text.setForeground(colors.text);
    const int n = static_cast<int>(line.size());
    int i = 0;
    while (i < n) {
      if (line[i] != '<') {
        int end = line.indexOf('<', i);
        if (end < 0) end = n;
        setFormat(i, end - i, text);
        i = end;
        continue;
      }
      // The tag's name, then attribute names and quoted values, up to '>'.
      int j = i + 1;
      while (j < n && line[j] != '>' && !line[j].isSpace()) ++j;
      setFormat(i, j - i, tag);
      while (j < n && line[j] != '>') {
        if (line[j] == '"' || line[j] == '\'') {
          const QChar q = line[j];
          int end = line.indexOf(q, j + 1);
          end = end < 0 ? n : end + 1;
          setFormat(j, end - j, value);
          j = end;
        } else if (line[j] == '/' || line[j] == '?') {
          setFormat(j, 1, tag);
          ++j;
        } else {
          int end = j;
          while (end < n && line[end] != '=' && line[end] != '>' && line[end] != '"' &&
                 line[end] != '\'' && line[end] != '/')
            ++end;
          // The run is empty when it starts at '='. Taking that one character keeps the loop
          // moving.
          if (end == j) ++end;
          setFormat(j, end - j, name);
          j = end;
        }
      }
      if (j < n) setFormat(j, 1, tag), ++j;
      i = j;
    }
  }

 private:
  TXmlView* view_;
};

// Puts each token on its own line, two blanks per level, and changes only the white space between
// tokens. Nothing is matched by name: an opening tag adds a level and a closing one takes it away.
std::string IndentXml(std::string_view xml) {
  const std::vector<Token> tokens = Tokens(xml);
  std::string out;
  out.reserve(xml.size() + xml.size() / 2);
  int depth = 0;
  // An unmatched closing tag can take depth below zero. The floor keeps such a line at the margin,
  // and a negative number from becoming a huge size.
  auto line = [&](int level) { out.append(static_cast<std::size_t>(std::max(level, 0)) * 2, ' '); };
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    switch (t.kind) {
      case Token::Text:
        // White space between tags is dropped because new line breaks replace it. White space that
        // is an element's only content, as in <a> </a>, is kept by the Open case, which takes it
        // before this test.
        if (Blank(t.text)) break;
        line(depth);
        out += t.text;
        out += '\n';
        break;
      case Token::Open: {
        line(depth);
        out += t.text;
        // <a>text</a> and <a></a> stay on one line.
        std::size_t next = i + 1;
        if (next < tokens.size() && tokens[next].kind == Token::Text && next + 1 < tokens.size() &&
            tokens[next + 1].kind == Token::Close) {
          out += tokens[next].text;
          out += tokens[next + 1].text;
          // Skips the tokens already written; the loop's own ++i then moves past the closing tag.
          // Since that tag is used up here, depth is left alone.
          i = next + 1;
        } else if (next < tokens.size() && tokens[next].kind == Token::Close) {
          out += tokens[next].text;
          i = next;
        } else {
          ++depth;
        }
        out += '\n';
        break;
      }
      case Token::Close:
        // Goes down before the line is written, so the closing tag lines up with its opening one.
        --depth;
        line(depth);
        out += t.text;
        out += '\n';
        break;
      case Token::Empty:
      case Token::Other:
        line(depth);
        out += t.text;
        out += '\n';
        break;
    }
  }
  return out;
}

TXmlView::TXmlView(QWidget* parent) : QPlainTextEdit(parent) {
  setReadOnly(true);
  setLineWrapMode(QPlainTextEdit::NoWrap);
  // Comes after setReadOnly, which sets these flags itself. The keyboard flag allows selecting
  // without a mouse.
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  highlighter_ = new THighlighter(this);
}

void TXmlView::changeEvent(QEvent* e) {
  QPlainTextEdit::changeEvent(e);
  // The formats set earlier keep the old palette's colours, so the text has to be gone through
  // again.
  if (e->type() == QEvent::PaletteChange) highlighter_->rehighlight();
}

void TXmlView::ShowReply(const std::string& xml) {
  setPlainText(Q(IndentXml(xml)));
}

}  // namespace brevandt

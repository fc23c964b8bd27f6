/*
 * Turns the outcome of an exchange into text for a person to read. WireText writes the trace of
 * request and reply from the wire record, WhatTheReplyIs explains a body that cannot be XML-RPC,
 * with TitleOf supplying a page's title, and the remaining functions format faults and signatures.
 * In the trace and the explanation, heads and titles pass through OneLineSafe and bodies through
 * TerminalSafe before they are shown.
 */
#include "exchange/result_text.h"

#include <algorithm>
#include <cctype>
#include <chrono>

#include "util/text.h"

namespace brevandt {

namespace {

// The text of the first <title> of a page, blanks packed; empty when none.
std::string TitleOf(std::string_view page) {
  // The search runs on a lower-cased copy and the title is cut from `page` at the same positions,
  // which needs the two to line up byte for byte. A title that does not close within the first
  // 65536 bytes counts as none.
  const std::string lower = AsciiLowerCase(page.substr(0, 65536));
  const std::size_t open = lower.find("<title");
  if (open == std::string::npos) return {};
  const std::size_t start = lower.find('>', open);
  const std::size_t end = lower.find("</title", start == std::string::npos ? open : start);
  if (start == std::string::npos || end == std::string::npos) return {};
  std::string title;
  for (char c : page.substr(start + 1, std::min<std::size_t>(end - start - 1, 200))) {
    const bool blank = std::isspace(static_cast<unsigned char>(c)) != 0;
    // A blank is dropped at the start or after another blank, so " A\n B" becomes "A B".
    if (blank && (title.empty() || title.back() == ' ')) continue;
    title += blank ? ' ' : c;
  }
  while (!title.empty() && title.back() == ' ') title.pop_back();
  return OneLineSafe(title);
}

}  // namespace

std::string WireText(const TWireRecord& w, std::string_view request_body, std::string_view body,
                     std::size_t max_body) {
  std::string text = "To " + w.target;
  // A negative time is left out, so the line names just the moments that have one.
  auto when = [&text](const char* what, std::chrono::milliseconds t) {
    if (t.count() >= 0)
      text += std::string(", ") + what + " after " + std::to_string(t.count()) + " ms";
  };
  when("connected", w.connected);
  when("first byte", w.first_byte);
  when("done", w.finished);
  text += "\n\n";
  auto lines = [&text](std::string_view head, const char* mark) {
    std::size_t at = 0;
    while (at < head.size()) {
      std::size_t end = head.find('\n', at);
      if (end == std::string_view::npos) end = head.size();
      std::string_view line = head.substr(at, end - at);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      text += mark;
      text += OneLineSafe(line);
      text += '\n';
      at = end + 1;
    }
  };
  // The start of a body, and how much is left out.
  auto body_text = [&text, max_body](std::string_view whole) {
    // substr stops at the end of a shorter body. With max_body 65536, a body of 70000 bytes shows
    // its start and "(4464 bytes more)".
    const std::string_view shown = whole.substr(0, max_body);
    text += TerminalSafe(std::string(shown));
    if (whole.size() > shown.size())
      text += "\n... (" + std::to_string(whole.size() - shown.size()) + " bytes more)";
  };
  if (w.request_head.empty()) {
    text += "(nothing sent)\n";
  } else {
    lines(w.request_head, "> ");
    text += "> (body: " + std::to_string(w.request_body_size) + " bytes)\n";
    body_text(request_body);
    if (!request_body.empty() && text.back() != '\n') text += '\n';
  }
  text += '\n';
  // Without a reply head the text ends here, and `body` is not looked at.
  if (w.reply_head.empty()) {
    text += "(no reply)\n";
    return text;
  }
  lines(w.reply_head, "< ");
  text += "<\n";
  std::string size = std::to_string(w.reply_body_size) + " bytes";
  if (w.announced_size > 0)
    size += ", cut short: " + std::to_string(w.announced_size) + " were announced";
  if (!w.coded_body.empty()) {
    text += "< (body: " + size + " as it came, coded; its first bytes:)\n";
    static const char* const kHex = "0123456789abcdef";
    const std::size_t n = std::min<std::size_t>(w.coded_body.size(), 256);
    for (std::size_t i = 0; i < n; ++i) {
      // Through unsigned char, as a negative char would give a negative index into kHex: byte 0xE2
      // gives 14 and 2, so "e2".
      const auto b = static_cast<unsigned char>(w.coded_body[i]);
      text += kHex[b >> 4];
      text += kHex[b & 15];
      // 32 bytes go on a line, and the last byte ends its line too: 40 bytes make one line of 32
      // and one of 8.
      text += (i % 32 == 31 || i + 1 == n) ? '\n' : ' ';
    }
    return text;
  }
  text += "< (body: " + size + ")\n";
  body_text(body);
  return text;
}

std::string WhatTheReplyIs(std::string_view body) {
  std::string_view rest = body;
  if (rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3);
  while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.front())))
    rest.remove_prefix(1);
  if (rest.empty()) return "The reply is empty: the server sent no XML-RPC document";
  const std::string start = AsciiLowerCase(rest.substr(0, 512));
  // HTML is looked for before the test for '<' below, which a page would pass. Searching inside
  // the first 512 bytes also finds an html element that follows an XML declaration or a comment.
  if (start.starts_with("<!doctype html") || start.starts_with("<html") ||
      start.find("<html") != std::string::npos || start.find("<head>") != std::string::npos) {
    const std::string title = TitleOf(rest);
    return "The reply is an HTML page, not XML-RPC" +
           (title.empty() ? std::string() : ": \"" + title + "\"") +
           " (the URI may name a web page)";
  }
  if (rest.front() != '<')
    return "The reply is not XML: it begins \"" + OneLineSafe(rest.substr(0, 40)) + "\"";
  return {};
}

std::string FaultLine(const TXMLRPCResponse& reply) {
  std::string line = "#";
  line += std::to_string(reply.FaultCode());
  line += " : ";
  line += reply.FaultString();
  return line;
}

std::vector<std::string> SignatureLines(const std::vector<std::string>& signature) {
  std::vector<std::string> lines;
  lines.reserve(signature.size());
  for (std::size_t i = 0; i < signature.size(); ++i) {
    std::string line = i == 0 ? std::string("return ") : "param#" + std::to_string(i) + " ";
    line += signature[i];
    lines.push_back(std::move(line));
  }
  return lines;
}

std::string JoinLines(const std::vector<std::string>& lines, std::string_view eol) {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += eol;
  }
  return text;
}

}  // namespace brevandt

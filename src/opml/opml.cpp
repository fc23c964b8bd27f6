#include "opml/opml.h"

#include <filesystem>
#include <system_error>
#include <unordered_map>

#include "util/errors.h"
#include "util/intconv.h"
#include "util/text.h"
#include "xml/utf8xmlpars.h"
#include "xml/xmlparser.h"

namespace brevandt {
namespace {

std::string_view NameOfLine(std::string_view line) {
  return line.substr(0, line.find('='));
}

}  // namespace

TOpmlHead::TOpmlHead() : DateCreated(Now()), DateModified(DateCreated) {}

void TOpmlItem::SetAttribute(std::string_view name, std::string_view value) {
  auto found = attributes_.end();
  for (auto it = attributes_.begin(); it != attributes_.end(); ++it) {
    if (SameText(NameOfLine(*it), name)) {
      found = it;
      break;
    }
  }
  if (value.empty()) {
    if (found != attributes_.end()) attributes_.erase(found);
    return;
  }
  std::string line;
  line.reserve(name.size() + 1 + value.size());
  line.append(name).append(1, '=').append(value);
  if (found != attributes_.end())
    *found = std::move(line);
  else
    attributes_.push_back(std::move(line));
}

void TOpmlItem::SetAttributes(const TAttrList& attrs) {
  // Each name's line, by its lower-case name; a deleted line is marked and removed at the end.
  std::unordered_map<std::string, std::size_t> line_of;
  std::vector<bool> deleted(attributes_.size(), false);
  auto lower = [](std::string_view name) {
    std::string key(name);
    for (char& c : key) c = AsciiLower(c);
    return key;
  };
  for (std::size_t i = 0; i < attributes_.size(); ++i)
    line_of.emplace(lower(NameOfLine(attributes_[i])), i);
  for (int i = 0; i < attrs.Count(); ++i) {
    const std::string& name = attrs.NameAt(i);
    const std::string& value = attrs.ValueAt(i);
    const auto found = line_of.find(lower(name));
    if (value.empty()) {
      if (found != line_of.end()) {
        deleted[found->second] = true;
        line_of.erase(found);
      }
      continue;
    }
    std::string line;
    line.reserve(name.size() + 1 + value.size());
    line.append(name).append(1, '=').append(value);
    if (found != line_of.end()) {
      attributes_[found->second] = std::move(line);
    } else {
      line_of.emplace(lower(name), attributes_.size());
      attributes_.push_back(std::move(line));
      deleted.push_back(false);
    }
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < attributes_.size(); ++i) {
    if (deleted[i]) continue;
    if (kept != i) attributes_[kept] = std::move(attributes_[i]);
    ++kept;
  }
  attributes_.resize(kept);
}

std::string TOpmlItem::Attribute(std::string_view name) const {
  for (const std::string& line : attributes_) {
    if (NameOfLine(line) == name) return line.substr(name.size() + 1);
  }
  return {};
}

std::string TOpmlItem::OutlineText() const {
  std::string s = "<outline";
  for (const std::string& line : attributes_) {
    const std::size_t eq = line.find('=');
    s.append(1, ' ').append(line, 0, eq).append("=\"");
    if (eq != std::string::npos) s.append(line, eq + 1);
    s.append(1, '"');
  }
  if (children_.empty()) return s + " />";
  s += ">\n";
  for (const auto& child : children_) s += child->OutlineText() + "\n";
  s += "\n</outline>\n";
  return s;
}

TOpml::TOpml()
    : head_(std::make_unique<TOpmlHead>()), scanner_(std::make_unique<TUtf8ToWideXMLParser>()) {}

void TOpml::LoadFromFile(const std::string& file_name) {
  std::error_code ec;
  const std::filesystem::file_status st = std::filesystem::status(file_name, ec);
  if (!std::filesystem::exists(st) || std::filesystem::is_directory(st))
    throw Exception(file_name + " is not eixsts.");
  file_name_ = file_name;
  items_.clear();
  Parse();
}

void TOpml::Parse() {
  // Whether the file can be read is not asked: a scanner that loaded nothing delivers
  // no parts, and the list stays empty.
  scanner_->LoadFromFile(file_name_);
  scanner_->StartScanning();
  bool in_head = false;
  bool in_body = false;
  while (scanner_->ScanNext()) {
    const std::string& name = scanner_->ElementName();
    switch (scanner_->PartType()) {
      case ptXmlDecl:
        encoding_ = scanner_->Encoding();
        break;
      case ptStartTag:
      case ptEmptyTag: {
        trace_.push_back("[ " + name +
                         (scanner_->PartType() == ptStartTag ? " ptStartTag ]" : " ptEmptyTag ]"));
        const TAttrList& attrs = scanner_->Attributes();
        if (name == "opml") version_ = attrs.ValueOf("version");
        // Neither flag is cleared by an empty tag: only an end tag clears it.
        if (name == "head") in_head = true;
        if (name == "body") in_body = true;
        if (in_body && name == "outline") {
          auto item = std::make_unique<TOpmlItem>(this);
          item->SetAttributes(attrs);
          trace_.push_back(item->OutlineText());
          items_.push_back(std::move(item));
        }
        break;
      }
      case ptEndTag:
        trace_.push_back("[ " + name + " ptEndTag ]");
        if (name == "head") in_head = false;
        if (name == "body") in_body = false;
        break;
      case ptContent:
      case ptCData: {
        // The name is that of the last tag met, which after an end tag is the element
        // just closed; a later part overwrites what an earlier one set.
        trace_.push_back("[ " + name + " ptContent ]");
        if (!in_head) break;
        const std::string& text = scanner_->Content();
        if (name == "title")
          head_->Title = text;
        else if (name == "ownerName")
          head_->OwnerName = text;
        else if (name == "ownerEmail")
          head_->OwnerEmail = text;
        else if (name == "dateCreated")
          head_->DateCreated = OpmlDateToDateTime(text);
        else if (name == "dateModified")
          head_->DateModified = OpmlDateToDateTime(text);
        break;
      }
      default:
        break;
    }
  }
}

namespace {

bool IsNumber(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// The value of a digit string, held at a bound no date field reaches.
int NumberOf(std::string_view s) {
  int v = 0;
  for (char c : s) {
    v = v * 10 + (c - '0');
    if (v > 1'000'000) return 1'000'000;
  }
  return v;
}

int MonthOf(std::string_view s) {
  static constexpr const char* kMonths[12] = {"jan", "feb", "mar", "apr", "may", "jun",
                                              "jul", "aug", "sep", "oct", "nov", "dec"};
  for (int m = 0; m < 12; ++m)
    if (SameText(s, kMonths[m])) return m + 1;
  return 0;
}

bool StartsWithDayName(std::string_view s) {
  static constexpr const char* kDays[7] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};
  if (s.size() < 3) return false;
  for (const char* d : kDays)
    if (SameText(s.substr(0, 3), d)) return true;
  return false;
}

void SkipBlanks(std::string_view& s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
}

// Takes the field up to the first of `stops` (or the end) off the front of `rest`, and
// the stop character and any blanks after it.
std::string_view Fetch(std::string_view& rest, std::string_view stops) {
  const std::size_t end = rest.find_first_of(stops);
  const std::string_view field = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  SkipBlanks(rest);
  return field;
}

}  // namespace

TDateTime OpmlDateToDateTime(std::string_view text) {
  std::string_view rest = Trim(text);
  if (StartsWithDayName(rest)) {
    const std::size_t blank = rest.find(' ');
    rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
    SkipBlanks(rest);
  }
  if (rest.empty()) return 0;

  // Day and month are joined by hyphens when the first hyphen comes after the first
  // character and before the first blank ("02-Jun-2003 10:20:30").
  const std::size_t hyphen = rest.find('-');
  const std::size_t blank = rest.find(' ');
  const bool hyphens = blank != std::string_view::npos && hyphen != std::string_view::npos &&
                       hyphen > 0 && hyphen < blank;
  const std::string_view stops = hyphens ? "- " : " ";

  std::string_view day_field, month_field;
  const std::string_view first = Fetch(rest, stops);
  if (MonthOf(first) != 0) {
    month_field = first;
    day_field = Fetch(rest, stops);
  } else {
    day_field = first;
    month_field = Fetch(rest, stops);
  }
  const int day = IsNumber(day_field) ? NumberOf(day_field) : 1;
  const int month = MonthOf(month_field);

  int year;
  std::string_view time_field;
  const std::string_view year_field = Fetch(rest, " ");
  if (IsNumber(year_field)) {
    year = NumberOf(year_field);
    if (rest.find(':') != std::string_view::npos) time_field = Fetch(rest, " ");
  } else {
    // "Jun 2 10:20:30 2003": the year stands last, after the time.
    time_field = year_field;
    year = IsNumber(rest) ? NumberOf(rest) : 1900;
  }
  if (year < 80)
    year += 2000;
  else if (year < 100)
    year += 1900;

  int hms[3] = {0, 0, 0};
  for (int& part : hms) {
    if (time_field.empty()) break;
    const std::string_view field = Fetch(time_field, ":");
    part = IsNumber(field) ? NumberOf(field) : 0;
  }

  TDateTime date, time;
  if (!TryEncodeDate(year, month, day, date) || !TryEncodeTime(hms[0], hms[1], hms[2], 0, time))
    return 0;
  return CombineDateTime(date, time);
}

namespace {

// Where the first outline of the body that is not a service starts; npos when there is none.
std::size_t FirstHeading(std::string_view document) {
  TXmlParser scanner;
  if (!scanner.LoadFromView(document)) return std::string_view::npos;
  scanner.StartScanning();
  TOpml owner;
  bool in_body = false;
  while (scanner.ScanNext()) {
    const TPartType part = scanner.PartType();
    const std::string& name = scanner.ElementName();
    if (part == ptEndTag && name == "body") in_body = false;
    if (part != ptStartTag && part != ptEmptyTag) continue;
    if (name == "body") in_body = true;
    if (!in_body || name != "outline") continue;
    TOpmlItem item(&owner);
    item.SetAttributes(scanner.Attributes());
    // A part inside a declared entity's text has no place in the document.
    const std::size_t at = scanner.CurStart();
    if (item.ItemType() != "xmlrpc" && document.substr(at, 8) == "<outline") return at;
  }
  return std::string_view::npos;
}

}  // namespace

std::string WithServiceEntry(std::string_view document,
                             const std::vector<std::pair<std::string, std::string>>& attributes) {
  std::string entry = "    <outline";
  for (const auto& [name, value] : attributes) {
    entry += " " + name + "=\"";
    AppendEscapedXml(value, entry, true);
    entry += "\"";
  }
  entry += "/>\n";
  std::string text(document);
  if (Trim(text).empty())
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<opml version=\"1.0\">\n  <head>\n"
           "    <title>Services</title>\n  </head>\n  <body>\n" +
           entry + "  </body>\n</opml>\n";
  // Before the first heading (an outline that is not a service): the Service list shows the
  // outlines in document order, so an entry after a heading would show as one of its group.
  if (const std::size_t heading = FirstHeading(text); heading != std::string::npos) {
    std::size_t at = heading;
    while (at > 0 && (text[at - 1] == ' ' || text[at - 1] == '\t')) --at;
    if (at > 0 && text[at - 1] != '\n') at = heading;
    return text.insert(at, entry);
  }
  const std::size_t body_end = text.rfind("</body>");
  if (body_end != std::string::npos) {
    // At the start of the line that closes the body, when only blanks precede it there.
    std::size_t at = body_end;
    while (at > 0 && (text[at - 1] == ' ' || text[at - 1] == '\t')) --at;
    if (at > 0 && text[at - 1] != '\n') at = body_end;
    return text.insert(at, entry);
  }
  const std::size_t opml_end = text.rfind("</opml>");
  const std::string body = "  <body>\n" + entry + "  </body>\n";
  if (opml_end != std::string::npos) return text.insert(opml_end, body);
  return text + body;
}

}  // namespace brevandt

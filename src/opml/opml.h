#pragma once
// The service list: an OPML file read into its header record, a flat list of outline
// items and a trace of the tags and texts met. Nothing is ever written back to a file.
// All texts are taken byte for byte, whatever encoding the file names.
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/datetime.h"
#include "xml/utf8xmlpars.h"

namespace brevandt {

class TOpml;

class TOpmlHead {
 public:
  // Both dates start as the current local date and time.
  TOpmlHead();

  std::string Title;
  TDateTime DateCreated;
  TDateTime DateModified;
  std::string OwnerEmail;
  std::string OwnerName;
};

class TOpmlItem {
 public:
  explicit TOpmlItem(TOpml* owner) : owner_(owner) {}
  TOpmlItem(const TOpmlItem&) = delete;
  TOpmlItem& operator=(const TOpmlItem&) = delete;

  TOpml* Owner() const { return owner_; }

  // The attributes as "name=value" lines; no two names differ only in letter case, and
  // no value is empty.
  const std::vector<std::string>& Attributes() const { return attributes_; }
  // Stores a pair: a line whose name equals `name` ignoring letter case is replaced in
  // place (the new name's letter case wins), else the line is appended. An empty value
  // stores nothing and deletes such a line.
  void SetAttribute(std::string_view name, std::string_view value);
  // SetAttribute for each entry of a tag's list in turn, in n log n rather than n squared.
  void SetAttributes(const TAttrList& attrs);

  // Never filled from a file; for items built by hand.
  const std::vector<std::unique_ptr<TOpmlItem>>& Children() const { return children_; }
  std::vector<std::unique_ptr<TOpmlItem>>& Children() { return children_; }

  // The value stored under exactly `name` (letter case counts); empty when none.
  std::string Attribute(std::string_view name) const;
  std::string Text() const { return Attribute("text"); }
  std::string ItemType() const { return Attribute("type"); }

  // The item as the text of an outline element: `<outline a="v" />`, or with children
  // `<outline a="v">`, LF, each child's text and LF, then LF, `</outline>`, LF. Values go
  // in as stored, without escaping.
  std::string OutlineText() const;

 private:
  TOpml* owner_;
  std::vector<std::string> attributes_;
  std::vector<std::unique_ptr<TOpmlItem>> children_;
};

// A service list's text with one more outline entry, of these attributes in this order: at
// the top level before the first heading (an outline that is not a service), else before the
// end of its body (a list with no body gets one; an empty text becomes a new list), so that it
// is listed under no heading. Attribute values are escaped, so any text reads back as it was.
std::string WithServiceEntry(std::string_view document,
                             const std::vector<std::pair<std::string, std::string>>& attributes);

class TOpml {
 public:
  TOpml();
  TOpml(const TOpml&) = delete;
  TOpml& operator=(const TOpml&) = delete;

  // Raises Exception "<path> is not eixsts." when no file (a directory does not count)
  // is found under `file_name`, changing nothing. Otherwise replaces the items with those
  // of the file; a file that cannot be read leaves the list empty.
  void LoadFromFile(const std::string& file_name);

  // The opml element's version ("1.0" until one is read); the encoding of the last XML
  // declaration read ("UTF-8" until then). Both keep their value over a file without them.
  const std::string& Version() const { return version_; }
  const std::string& Encoding() const { return encoding_; }
  const std::string& FileName() const { return file_name_; }
  // Filled from the head of each file read, never reset.
  const TOpmlHead& Head() const { return *head_; }
  // One item per outline tag inside body, at any depth, in document order.
  const std::vector<std::unique_ptr<TOpmlItem>>& Items() const { return items_; }
  // One line per tag and text met, over every load: "[ name ptStartTag ]" and the like,
  // and each item's outline text after its tag.
  const std::vector<std::string>& Trace() const { return trace_; }

 private:
  void Parse();

  std::string version_ = "1.0";
  std::string encoding_ = "UTF-8";
  std::string file_name_;
  std::vector<std::string> trace_;
  std::unique_ptr<TOpmlHead> head_;
  std::vector<std::unique_ptr<TOpmlItem>> items_;
  std::unique_ptr<TUtf8ToWideXMLParser> scanner_;  // its UTF-8 translation stays off
};

// An RFC 822 style date-time ("Mon, 02 Jun 2003 10:20:30 GMT", "02-Jun-2003 10:20",
// "Mon Jun 2 10:20:30 2003") as a local value; any zone is ignored. 0 when the text
// cannot be read.
TDateTime OpmlDateToDateTime(std::string_view text);

}  // namespace brevandt

/*
 * Checks how TOpml turns outline text into items, a head record and a trace, how WithServiceEntry
 * places a new entry in a list, and how OpmlDateToDateTime reads dates. Most tests write text to a
 * temporary file through the fixture, load it, and compare what the document then holds; the item
 * and date tests call the code directly. Tables of files use a fresh document per row, except
 * where a test is about what survives from one load to the next, and there the order of loads
 * matters. Expected values pin exact order, letter case and spacing.
 */
#include "opml/opml.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "util/errors.h"

namespace brevandt {
namespace {

// The attribute lines of every item, items joined by " / ", lines by "|".
std::string ItemLines(const TOpml& doc) {
  std::string s;
  for (const auto& item : doc.Items()) {
    // The separator depends on the text gathered so far, so an item without attributes leaves no
    // mark at the front: an empty item before text=x gives "text=x", while one after it gives
    // "text=x / ".
    if (!s.empty()) s += " / ";
    std::string lines;
    for (const std::string& line : item->Attributes()) lines += (lines.empty() ? "" : "|") + line;
    s += lines;
  }
  return s;
}

std::string Format(TDateTime v) {
  const TDateTimeParts p = DecodeDateTime(v);
  char buf[32];
  // Fixed widths with leading zeros let results be compared as plain strings. A four-digit year
  // needs 19 characters and the terminator, well within the buffer; anything finer than a second
  // is dropped.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", p.Year, p.Month, p.Day, p.Hour,
                p.Minute, p.Second);
  return buf;
}

// GoogleTest builds a new fixture object for each test, so the directory and the file counter
// start afresh and no test sees another's files.
class OpmlFiles : public ::testing::Test {
 protected:
  // Returns the full path as a string, the form in which tests hand it to LoadFromFile and compare
  // it with FileName.
  std::string Write(const std::string& name, const std::string& text) {
    const auto path = dir_ / name;
    test::WriteFile(path, text);
    return path.string();
  }
  // Loads `text` as a fresh file into `doc`.
  void Load(TOpml& doc, const std::string& text) {
    // The counter is raised before use, giving f1.opml, f2.opml and so on, so a second load in one
    // test reads a new path and never overwrites the first file.
    doc.LoadFromFile(Write("f" + std::to_string(++count_) + ".opml", text));
  }

  test::TempDir dir_;
  int count_ = 0;
};

TEST_F(OpmlFiles, FreshDocument) {
  // A new document stamps both dates itself, so the exact value is unknown here. Reading the clock
  // on either side gives bounds, and they are inclusive because the clock may not have moved
  // between the calls.
  const TDateTime before = Now();
  TOpml doc;
  const TDateTime after = Now();
  EXPECT_EQ(doc.Version(), "1.0");
  EXPECT_EQ(doc.Encoding(), "UTF-8");
  EXPECT_EQ(doc.FileName(), "");
  EXPECT_TRUE(doc.Items().empty());
  EXPECT_TRUE(doc.Trace().empty());
  EXPECT_EQ(doc.Head().Title, "");
  EXPECT_EQ(doc.Head().OwnerName, "");
  EXPECT_EQ(doc.Head().OwnerEmail, "");
  for (TDateTime d : {doc.Head().DateCreated, doc.Head().DateModified}) {
    EXPECT_GE(d, before);
    EXPECT_LE(d, after);
  }
}

// Outline tags become items only while a body is open, and only a body end tag closes it: an empty
// body tag or one cut off by the end of the file still lets later outlines count. Tag names must
// match in letter case, whereas attributes whose names differ only in case share one line.
TEST_F(OpmlFiles, ItemsComeFromOutlineTagsInsideBody) {
  struct Case {
    const char* name;
    std::string text;
    std::string items;
  } cases[] = {
      {"NestingIsFlattened",
       "<opml><body>\n<outline text='A'>\n  <outline text='B'/>\n</outline>\n"
       "<outline text='C'></outline>\n</body></opml>",
       "text=A / text=B / text=C"},
      {"AttributesInNameOrder",
       "<opml><body><outline type='xmlrpc' text='S' host='h' port='80' uri='/RPC2'/></body></opml>",
       "host=h|port=80|text=S|type=xmlrpc|uri=/RPC2"},
      {"OutsideBodyNoItem",
       "<opml><head><outline text='H'/></head><outline text='X'/><body><outline text='B'/></body>"
       "<outline text='After'/></opml>",
       "text=B"},
      {"SecondBodyCounts",
       "<opml><body><outline text='1'/></body><outline text='between'/>"
       "<body><outline text='2'/></body></opml>",
       "text=1 / text=2"},
      {"EmptyBodyTagStaysOpen", "<opml><body/><outline text='x'/></opml>", "text=x"},
      {"UnclosedBodyStaysOpen", "<opml><body><outline text='x'><outline text='y'",
       "text=x / text=y"},
      {"NamesAreCaseSensitive",
       "<opml><Body><outline text='a'/></Body><body><Outline text='b'/><OUTLINE text='c'/></body>"
       "</opml>",
       ""},
      {"EmptyValuesAreNotStored", "<body><outline text='S' port='' uri=\"\"/></body>", "text=S"},
      // Host sorts before host, so host is stored last and its letter case wins.
      {"OtherCaseReplacesInPlace", "<body><outline host='a' Host='b' port='1'/></body>",
       "host=a|port=1"},
      {"EmptyValueDeletesOtherCase", "<body><outline Host='b' host='' port='1'/></body>", "port=1"},
      {"DifferentNameCaseIsKept", "<body><outline Type='xmlrpc' text='S'/></body>",
       "Type=xmlrpc|text=S"},
      {"ValueKeepsEqualsSign", "<body><outline uri='/a?b=c'/></body>", "uri=/a?b=c"},
      // In list order: A=4, A= (deletes it), B=2, a=1 (appended), b=3 (replaces B in place).
      {"DeletedNameComesBackAtTheEnd", "<body><outline a='1' B='2' A='' b='3' A='4'/></body>",
       "b=3|a=1"},
  };
  for (const auto& c : cases) {
    TOpml doc;
    Load(doc, c.text);
    EXPECT_EQ(ItemLines(doc), c.items) << c.name;
    for (const auto& item : doc.Items()) {
      EXPECT_EQ(item->Owner(), &doc) << c.name;
      // Even the NestingIsFlattened row, where B stands inside A, must leave Children empty:
      // loading builds a flat list and keeps no trace of depth.
      EXPECT_TRUE(item->Children().empty()) << c.name;
    }
  }
}

TEST_F(OpmlFiles, OutlineWithManyAttributesLoadsInLinearTime) {
  // 400000 names, half of them the others in upper case: one at a time, this took minutes.
  std::string text = "<body><outline";
  for (int i = 0; i < 200000; ++i) {
    const std::string n = std::to_string(i);
    // The two values differ so that the survivor can be told apart: for i = 7 the tag holds a7='7'
    // and A7='7x', and only one of them may remain.
    text += " a" + n + "='" + n + "' A" + n + "='" + n + "x'";
  }
  TOpml doc;
  Load(doc, text + "/></body>");
  // Fatal checks, because the lines below index into the list. The 400000 names fold into 200000
  // lines, one for each pair that differs only in case.
  ASSERT_EQ(doc.Items().size(), 1u);
  const TOpmlItem& item = *doc.Items()[0];
  ASSERT_EQ(item.Attributes().size(), 200000u);
  // "A7" sorts first and is stored; "a7" replaces its line in place.
  EXPECT_EQ(item.Attribute("a7"), "7");
  EXPECT_EQ(item.Attribute("A7"), "");
  // A0 sorts ahead of all the other names, so its line is the first one stored, and a0 then takes
  // over that place rather than going to the end.
  EXPECT_EQ(item.Attributes().front(), "a0=0");
}

// An entry added to a list reads back with every attribute as it was given, after the
// entries that were there, in lists of every shape.
TEST_F(OpmlFiles, AServiceEntryAddedReadsBackAsGiven) {
  // The values carry quotes, angle brackets, ampersands, an equals sign, blanks and non-ASCII
  // letters, so an entry written without proper escaping would not read back equal.
  const std::vector<std::pair<std::string, std::string>> entry = {{"text", "mine \"quoted\" <a&b>"},
                                                                  {"type", "xmlrpc"},
                                                                  {"host", "127.0.0.1"},
                                                                  {"port", "9001"},
                                                                  {"uri", "/RPC2?a=1&b=2"},
                                                                  {"socket", "/tmp/s p"},
                                                                  {"user", "ünïcode user"}};
  const std::string existing =
      "<?xml version=\"1.0\"?>\n<opml version=\"1.0\"><head><title>t</title></head>\n<body>\n"
      "  <outline text=\"first\" type=\"xmlrpc\" host=\"h1\"/>\n  </body>\n</opml>\n";
  // Three shapes of list: one with an entry already in its body, an empty text, and a document
  // that has a head but no body. The result must load with the new entry in each case.
  for (const std::string& before :
       {existing, std::string(), std::string("<opml version=\"1.0\"><head/></opml>")}) {
    TOpml doc;
    Load(doc, WithServiceEntry(before, entry));
    ASSERT_FALSE(doc.Items().empty()) << before;
    // The new entry is expected last because none of these lists holds a heading; with a heading
    // it would stand earlier, as the next test shows.
    const TOpmlItem& added = *doc.Items().back();
    for (const auto& [name, value] : entry) EXPECT_EQ(added.Attribute(name), value) << name;
    // Only this shape had an entry beforehand. A count of two shows that the new one was added
    // once and that the old one was not replaced.
    if (before == existing) {
      ASSERT_EQ(doc.Items().size(), 2u);
      EXPECT_EQ(doc.Items()[0]->Attribute("host"), "h1");
    }
  }
}

// The Service list shows outlines in document order, a heading above those after it: an added
// entry goes before the first heading, at the top level, so that it is listed under none.
TEST_F(OpmlFiles, AServiceEntryGoesUnderNoHeading) {
  const std::vector<std::pair<std::string, std::string>> entry = {
      {"text", "mine"}, {"type", "xmlrpc"}, {"host", "h9"}};
  // In these rows a heading is an outline without a type. In the first, demo has a type and Local
  // servers has none, so mine lands between them and py stays below its heading. In the second the
  // heading comes first, so mine leads the list even though a typed outline follows the group.
  // Without a heading the entry goes to the end.
  const struct {
    std::string body;
    std::vector<std::string> texts;  // of the items, in order
  } cases[] = {
      {"<body>\n  <outline type=\"xmlrpc\" text=\"demo\" host=\"h1\"/>\n"
       "  <outline text=\"Local servers\">\n"
       "    <outline type=\"xmlrpc\" text=\"py\" host=\"h2\"/>\n  </outline>\n</body>",
       {"demo", "mine", "Local servers", "py"}},
      {"<body><outline text=\"Group\"><outline type=\"xmlrpc\" text=\"a\"/></outline>"
       "<outline type=\"xmlrpc\" text=\"after\"/></body>",
       {"mine", "Group", "a", "after"}},
      // A comment or a text that looks like an outline is not one.
      {"<body>\n<!-- <outline text=\"not here\"/> -->\n<outline type=\"xmlrpc\" text=\"a\"/>\n"
       "<outline text=\"Below\"/>\n</body>",
       {"a", "mine", "Below"}},
      {"<body>\n<outline type=\"xmlrpc\" text=\"a\"/>\n</body>", {"a", "mine"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const std::string before =
        "<?xml version=\"1.0\"?>\n<opml version=\"1.0\">" + c.body + "</opml>\n";
    TOpml doc;
    // Loading the result judges the position by the order of parsed items, so the test does not
    // depend on the line breaks or indentation of the inserted text.
    Load(doc, WithServiceEntry(before, entry));
    std::vector<std::string> texts;
    for (const auto& item : doc.Items()) texts.push_back(item->Text());
    // The text after the comparison is built only on failure, to show the rewritten document next
    // to the body that the scoped trace prints.
    EXPECT_EQ(texts, c.texts) << WithServiceEntry(before, entry);
  }
}

// Reading and storing treat names differently: a lookup needs the exact letter case, while
// SetAttribute replaces or deletes a line whose name differs only in case.
TEST(OpmlItem, AttributeLookupIsCaseSensitive) {
  TOpml doc;
  TOpmlItem item(&doc);
  item.SetAttribute("Type", "xmlrpc");
  item.SetAttribute("text", "Service");
  item.SetAttribute("HOST", "h");
  EXPECT_EQ(item.ItemType(), "");
  EXPECT_EQ(item.Attribute("Type"), "xmlrpc");
  EXPECT_EQ(item.Text(), "Service");
  EXPECT_EQ(item.Attribute("host"), "");
  EXPECT_EQ(item.Attribute("HOST"), "h");
  // Attributes are kept as name=value lines, so "tex" and "text=S" are both beginnings of the line
  // text=Service. Neither is a whole name, and a plain prefix match would wrongly find them.
  EXPECT_EQ(item.Attribute("tex"), "");
  EXPECT_EQ(item.Attribute("text=S"), "");

  item.SetAttribute("type", "x");  // replaces Type where it stood
  item.SetAttribute("Text", "");   // deletes text
  // From Type=xmlrpc, text=Service, HOST=h the first call rewrites line one and the second removes
  // line two, which leaves HOST where it was in the order.
  EXPECT_EQ(item.Attributes(), (std::vector<std::string>{"type=x", "HOST=h"}));
}

TEST(OpmlItem, OutlineText) {
  TOpml doc;
  TOpmlItem empty(&doc);
  EXPECT_EQ(empty.OutlineText(), "<outline />");

  TOpmlItem item(&doc);
  item.SetAttribute("type", "xmlrpc");
  item.SetAttribute("text", "a & \"b\" <c>");  // inserted as stored, no escaping
  // An empty value stores nothing, so port must be absent from the text below rather than appear
  // as port="".
  item.SetAttribute("port", "");
  EXPECT_EQ(item.OutlineText(), "<outline type=\"xmlrpc\" text=\"a & \"b\" <c>\" />");

  TOpmlItem parent(&doc);
  parent.SetAttribute("text", "p");
  auto child = std::make_unique<TOpmlItem>(&doc);
  child->SetAttribute("text", "c");
  auto grandchild = std::make_unique<TOpmlItem>(&doc);
  grandchild->SetAttribute("text", "g");
  // Ownership moves with the pointer, so each item gets its attributes and children before it is
  // handed to its parent; afterwards the local pointer is null.
  child->Children().push_back(std::move(grandchild));
  parent.Children().push_back(std::move(child));
  parent.Children().push_back(std::make_unique<TOpmlItem>(&doc));
  // Each child's text is followed by one line break, and an item with children also ends in a
  // break of its own. That is why a blank line follows the nested outline c but not the leaf g
  // itself, whose blank line comes from the closing tag of c.
  EXPECT_EQ(parent.OutlineText(),
            "<outline text=\"p\">\n"
            "<outline text=\"c\">\n<outline text=\"g\" />\n\n</outline>\n\n"
            "<outline />\n"
            "\n</outline>\n");
}

TEST_F(OpmlFiles, TraceListsTagsAndTextsAndGrowsOverLoads) {
  TOpml doc;
  Load(doc,
       "<?xml version='1.0'?>\n<!DOCTYPE opml>\n<!-- list -->\n<?app data?>\n"
       "<opml version='2.0'>\n<head><title>T</title><x/></head>\n<body>\n"
       "<outline text='S' host='h'>\n<outline port=''/>\n</outline>\n<![CDATA[raw]]></body>\n"
       "</opml>\n");
  // The declaration, doctype, comment, processing instruction and blank text leave no line. An
  // outline adds a second line with its stored attributes, in name order, so host precedes text.
  // Content is labelled with the last tag seen, so the CDATA in the body appears under outline.
  const std::vector<std::string> first = {
      "[ opml ptStartTag ]",    "[ head ptStartTag ]",
      "[ title ptStartTag ]",   "[ title ptContent ]",
      "[ title ptEndTag ]",     "[ x ptEmptyTag ]",
      "[ head ptEndTag ]",      "[ body ptStartTag ]",
      "[ outline ptStartTag ]", "<outline host=\"h\" text=\"S\" />",
      "[ outline ptEmptyTag ]", "<outline />",
      "[ outline ptEndTag ]",   "[ outline ptContent ]",
      "[ body ptEndTag ]",      "[ opml ptEndTag ]",
  };
  EXPECT_EQ(doc.Trace(), first);

  Load(doc, "<opml><body><outline text='2'/></body></opml>");
  // The second load adds its six lines after the first sixteen, while the items are replaced: only
  // text=2 is left.
  std::vector<std::string> both = first;
  for (const char* line : {"[ opml ptStartTag ]", "[ body ptStartTag ]", "[ outline ptEmptyTag ]",
                           "<outline text=\"2\" />", "[ body ptEndTag ]", "[ opml ptEndTag ]"})
    both.push_back(line);
  EXPECT_EQ(doc.Trace(), both);
  EXPECT_EQ(ItemLines(doc), "text=2");
}

TEST_F(OpmlFiles, MissingFileOrDirectoryRaisesAndChangesNothing) {
  TOpml doc;
  const std::string good = Write("good.opml", "<opml><body><outline text='kept'/></body></opml>");
  doc.LoadFromFile(good);
  // Comparing addresses later shows that the very same item survived; equal text alone could also
  // come from a list that was rebuilt.
  const TOpmlItem* kept = doc.Items().at(0).get();
  const std::size_t trace = doc.Trace().size();

  // One path does not exist and the other exists but is a directory; both must be refused in the
  // same way, before the document is touched.
  for (const std::string& path : {(dir_ / "missing.opml").string(), dir_.path().string()}) {
    try {
      doc.LoadFromFile(path);
      ADD_FAILURE() << "no exception for " << path;
    } catch (const Exception& e) {
      // The message is compared in full, spelling included: the path as given, followed by the
      // fixed words.
      EXPECT_EQ(std::string(e.what()), path + " is not eixsts.");
    }
    EXPECT_EQ(doc.FileName(), good);
    ASSERT_EQ(doc.Items().size(), 1u);
    EXPECT_EQ(doc.Items()[0].get(), kept);
    EXPECT_EQ(kept->Text(), "kept");
    EXPECT_EQ(doc.Trace().size(), trace);
  }
}

// Unlike a missing path, a file that exists but cannot be read raises nothing: the name changes
// and the items are cleared, while trace, version and head stay as they were.
TEST_F(OpmlFiles, FileThatCannotBeReadGivesAnEmptyList) {
  std::string unreadable = Write("locked.opml", "<opml><body><outline text='x'/></body></opml>");
  std::filesystem::permissions(unreadable, std::filesystem::perms::none);
  if (std::ifstream(unreadable).is_open()) {
    // Permissions do not hold for the super-user; this process's memory file exists and
    // opens, but reading it from its start fails.
    TUtf8ToWideXMLParser probe;
    // The probe has to report a failed load before this path is used. Where the file is absent or
    // does load, there is nothing to test with, so the test is skipped rather than failed.
    if (!std::filesystem::exists("/proc/self/mem") || probe.LoadFromFile("/proc/self/mem"))
      GTEST_SKIP() << "no unreadable file available";
    unreadable = "/proc/self/mem";
  }
  TOpml doc;
  // Version 2.0 and title T differ from the defaults of a new document, 1.0 and empty, so the
  // checks below can tell kept values from reset ones.
  Load(doc,
       "<opml version='2.0'><head><title>T</title></head>"
       "<body><outline text='old'/></body></opml>");
  const std::size_t trace = doc.Trace().size();
  ASSERT_NO_THROW(doc.LoadFromFile(unreadable));
  EXPECT_EQ(doc.FileName(), unreadable);
  EXPECT_TRUE(doc.Items().empty());
  EXPECT_EQ(doc.Trace().size(), trace);
  EXPECT_EQ(doc.Version(), "2.0");
  EXPECT_EQ(doc.Head().Title, "T");
}

// An opml tag without a version sets it to empty, but a file with no opml tag leaves it alone.
// Likewise an empty encoding gives UTF-8, while a file without a declaration keeps iso-8859-1 from
// the step before.
TEST_F(OpmlFiles, VersionEncodingAndHeadKeepTheirValueUntilAFileSetsThem) {
  struct Step {
    std::string text;
    const char* version;
    const char* encoding;
    const char* title;
  } steps[] = {
      {"<opml><body/></opml>", "", "UTF-8", ""},
      {"<?xml version='1.0' encoding='iso-8859-1'?><opml version='2.0'><head><title>A</title>"
       "</head></opml>",
       "2.0", "iso-8859-1", "A"},
      {"<outline/>", "2.0", "iso-8859-1", "A"},
      {"<?xml version=\"1.0\" encoding=\"\"?><x><opml version='1.1'/></x>", "1.1", "UTF-8", "A"},
      {"<?xml version='1.0' encoding='utf-8'?><opml version='2.0'><head><title>B</title></head>",
       "2.0", "utf-8", "B"},
  };
  // One document serves all steps, so each expected row builds on the earlier ones and the rows
  // cannot be reordered.
  TOpml doc;
  for (const auto& s : steps) {
    Load(doc, s.text);
    EXPECT_EQ(doc.Version(), s.version) << s.text;
    EXPECT_EQ(doc.Encoding(), s.encoding) << s.text;
    EXPECT_EQ(doc.Head().Title, s.title) << s.text;
  }
}

TEST_F(OpmlFiles, HeadRecord) {
  TOpml doc;
  // The title holds two blanks before "list" that must load as one, and bytes that are not valid
  // UTF-8 in spite of the declared encoding.
  Load(doc,
       "<?xml version='1.0' encoding='UTF-8'?>\n<opml version='1.0'><head>\n"
       "  <title>Caf\xE9 \xC3\xA9  list</title>\n  <ownerName>Ann &amp; Bo</ownerName>\n"
       "  <ownerEmail>ann@example.org</ownerEmail>\n"
       "  <dateCreated>Mon, 02 Jun 2003 10:20:30 GMT</dateCreated>\n"
       "  <dateModified>2003-06-02T10:20:30Z</dateModified>\n</head><body/></opml>");
  // Bytes are taken as they stand, also where they are not UTF-8.
  EXPECT_EQ(doc.Head().Title, "Caf\xE9 \xC3\xA9 list");
  EXPECT_EQ(doc.Head().OwnerName, "Ann & Bo");
  EXPECT_EQ(doc.Head().OwnerEmail, "ann@example.org");
  EXPECT_EQ(Format(doc.Head().DateCreated), "2003-06-02 10:20:30");
  // The date reader does not accept this form and yields 0. A new document starts with the current
  // time here, so 0 also shows that the element was processed rather than passed over.
  EXPECT_EQ(doc.Head().DateModified, 0);
}

// Each piece of text replaces the one before, so A, a comment and B give "B" and not "AB", and an
// empty CDATA clears the title. The last tag's name still applies after its end tag, which is how
// "late" becomes the title. CDATA keeps its outer blanks.
TEST_F(OpmlFiles, HeadTextIsTheLastPartAfterATagOfThatName) {
  struct Case {
    const char* name;
    std::string text;
    const char* title;
  } cases[] = {
      {"SplitByComment", "<head><title>A<!-- c -->B</title></head>", "B"},
      {"CData", "<head><title><![CDATA[ x & y ]]></title></head>", " x & y "},
      {"EmptyCDataClears", "<head><title>A<![CDATA[]]></title></head>", ""},
      {"TextAfterEndTag", "<head><title>A</title>late</head>", "late"},
      {"LaterTitleWins", "<head><title>A</title><title>B</title></head>", "B"},
      {"OutsideHead", "<opml><title>X</title><head></head><body><title>Y</title></body></opml>",
       ""},
      {"EmptyHeadTagStaysOpen", "<head/><body><title>Y</title></body>", "Y"},
      {"HeadClosed", "<head></head><title>X</title>", ""},
      {"NameCaseCounts", "<head><Title>X</Title><ownername>Y</ownername></head>", ""},
  };
  for (const auto& c : cases) {
    TOpml doc;
    Load(doc, c.text);
    EXPECT_EQ(doc.Head().Title, c.title) << c.name;
  }
}

// Time zones are ignored: +0200 and GMT both leave 10:20:30 unchanged. Two-digit years below 80
// fall in the 2000s and the rest in the 1900s, so 79 gives 2079 and 80 gives 1980; a missing year
// gives 1900. An unreadable day becomes 1 and an unreadable minute 0, but a day, hour or minute
// out of range makes the whole result 0.
TEST(OpmlDate, ReadsRfc822StyleForms) {
  struct Case {
    const char* text;
    const char* value;  // "0" for exactly 0
  } cases[] = {
      {"Mon, 02 Jun 2003 10:20:30 GMT", "2003-06-02 10:20:30"},
      {" \t\r\n02 Jun 2003 10:20:30 +0200\x01\n", "2003-06-02 10:20:30"},
      {"mOnDaY,   02 jUN 2003 10:20:30", "2003-06-02 10:20:30"},
      {"02-Jun-2003 10:20:30", "2003-06-02 10:20:30"},
      {"Jun 02 2003 10:20", "2003-06-02 10:20:00"},
      {"Mon Jun 2 10:20:30 2003", "2003-06-02 10:20:30"},
      {"Thu, 1 Jan 70 23:59:59", "2070-01-01 23:59:59"},
      {"02 Jun 79", "2079-06-02 00:00:00"},
      {"02 Jun 80", "1980-06-02 00:00:00"},
      {"02 Jun 99 1:2", "1999-06-02 01:02:00"},
      {"02 Jun 0100", "0100-06-02 00:00:00"},
      {"02 Jun", "1900-06-02 00:00:00"},
      {"Jun 2 10:20:30", "1900-06-02 10:20:30"},
      {"Jun 2 10:20:30 2003 GMT", "1900-06-02 10:20:30"},
      {"xx Jun 2003", "2003-06-01 00:00:00"},
      {"02 Jun 2003 GMT", "2003-06-02 00:00:00"},
      {"02 Jun 2003 10:xx:30", "2003-06-02 10:00:30"},
      {"02 Jun 2003 10", "2003-06-02 00:00:00"},
      {"29 Feb 2004 00:00:00", "2004-02-29 00:00:00"},
      {"", "0"},
      {" \t ", "0"},
      {"Mon,", "0"},
      {"2003-06-02T10:20:30Z", "0"},
      {"02 June 2003", "0"},
      {"02 Foo 2003", "0"},
      {"02 Jun-2003 10:20:30", "0"},  // hyphen after the first blank: blanks separate
      {"02-Jun-2003", "0"},           // no blank at all: blanks separate
      {"31 Jun 2003", "0"},
      {"29 Feb 2003", "0"},
      {"00 Jun 2003", "0"},
      {"02 Jun 2003 24:00:00", "0"},
      {"02 Jun 2003 10:60:00", "0"},
      {"02 Jun 99999", "0"},
  };
  for (const auto& c : cases) {
    const TDateTime v = OpmlDateToDateTime(c.text);
    // The text is wrapped in a string because comparing two character pointers would compare
    // addresses. Zero is tested as a number, since Format would hide a remainder of less than a
    // second.
    if (std::string(c.value) == "0")
      EXPECT_EQ(v, 0) << c.text;
    else
      EXPECT_EQ(Format(v), c.value) << c.text;
  }
}

}  // namespace
}  // namespace brevandt

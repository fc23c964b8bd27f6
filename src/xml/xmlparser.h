#pragma once
// The streaming XML scanner every reader of the program uses. A reader loads a text,
// calls StartScanning and then ScanNext until it returns false, looking at the current
// part's type, element name, content and attributes as the parts go by. There is no
// tree, no nesting check and no validation. Scanning never raises, never reads past the
// end of the text and always moves forward.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace brevandt {

enum TPartType : std::uint8_t {
  ptNone = 0,
  ptXmlDecl = 1,
  ptComment = 2,
  ptPI = 3,
  ptDTD = 4,
  ptStartTag = 5,
  ptEmptyTag = 6,
  ptEndTag = 7,
  ptContent = 8,
  ptCData = 9,
};

struct TAttr {
  std::string Name;
  std::string Value;
};

// Attributes of the current part, ordered by ascending name (byte by byte); an entry
// whose name equals names already listed goes before them.
class TAttrList {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  const std::string& NameAt(int i) const;
  const std::string& ValueAt(int i) const;
  // The value of an entry named exactly `name` (found by halving); empty when none.
  // With duplicate names, the entry placed first (the one written last) answers.
  const std::string& ValueOf(std::string_view name) const;

  void Clear() { items_.clear(); }
  void Add(std::string_view name, std::string_view value);
  TAttr& At(int i) { return items_[static_cast<std::size_t>(i)]; }

 private:
  friend class TXmlParser;
  // The scanner appends a tag's attributes as written and orders them once at the end, so
  // that a tag with many attributes costs n log n, not n squared.
  void Append(std::string_view name, std::string_view value);
  void SortAppended();

  std::vector<TAttr> items_;
};

// One declaration met inside a document type declaration.
struct TDtdDeclaration {
  enum Kind { Element, AttList, Entity, Notation } kind;
  std::string name;
  std::string text;  // the whole declaration as written, "<!" to ">"
};

class TXmlParser {
 public:
  TXmlParser();
  virtual ~TXmlParser();
  TXmlParser(const TXmlParser&) = delete;
  TXmlParser& operator=(const TXmlParser&) = delete;

  // Copies the text up to its first zero byte. False only when memory runs out.
  bool LoadFromText(std::string_view text);
  // Scans `text` in place instead of copying it. The caller keeps the text alive and
  // unchanged until the scanner is loaded again or destroyed. Same rules otherwise.
  bool LoadFromView(std::string_view text);
  // Reads the whole file (opened for reading, other programs free to read and write it).
  // False, with no text loaded, when it does not exist or cannot be read.
  bool LoadFromFile(const std::string& path);

  void StartScanning();
  bool ScanNext();

  TPartType PartType() const { return part_type_; }
  const std::string& ElementName() const { return element_name_; }
  const std::string& Content() const { return content_; }
  const TAttrList& Attributes() const { return attributes_; }
  const std::string& Encoding() const { return encoding_; }
  // Offsets of the current part's first and last character in the text being read (the
  // document or, inside a declared entity, that entity's replacement text).
  std::size_t CurStart() const { return cur_start_; }
  std::size_t CurFinal() const { return cur_final_; }

  // The translation applied to character data; appends the result to `out`. The base
  // class appends the text unchanged.
  std::string DecodeText(std::string_view text);

  // Limits that keep a hostile document type declaration from exhausting memory or time.
  static constexpr int kMaxEntityDepth = 8;
  static constexpr std::size_t kMaxEntityExpansion = 1u << 20;

 protected:
  // Returns a scanner loaded with the text of an external entity, or null. External
  // entities are never read here: a document comes from a server, and its declarations
  // must not make the program open local files or addresses.
  virtual std::unique_ptr<TXmlParser> OpenExternalEntity(const std::string& system_id,
                                                         const std::string& public_id,
                                                         const std::string& notation);
  virtual void DecodeText(std::string_view text, std::string& out);
  virtual void DtdDeclarationRead(const TDtdDeclaration& declaration);

 private:
  struct Entity {
    std::string value;
    bool external = false;
    bool resolved = false;  // external entity already asked for
    std::string system_id, public_id, notation;
  };
  struct Frame {
    const char* begin;
    const char* end;
    const char* resume;  // where the enclosing text goes on
  };

  void Unload();
  bool SetText(const char* data, std::size_t size);
  const char* Find(const char* from, std::string_view what) const;
  bool StartsWith(const char* p, std::string_view what) const {
    return static_cast<std::size_t>(end_ - p) >= what.size() &&
           std::char_traits<char>::compare(p, what.data(), what.size()) == 0;
  }

  const char* ReadAttributes(const char* p, const char* limit, TAttrList& list) const;
  static const char* ReadAttributeList(const char* p, const char* limit, TAttrList& list);
  void ScanXmlDecl();
  void ScanPI();
  void ScanComment();
  void ScanCData();
  void ScanDtd();
  void ScanTag();
  bool ScanContent();
  void PopFrame();

  // A reference starting at "&": sets `body` to what stands between "&" and ";" and
  // returns the position after ";", or null when no well-formed reference starts here.
  static const char* ParseReference(const char* amp, const char* limit, std::string_view& body);
  const Entity* DeclaredEntity(std::string_view name);
  const std::string* ExpandEntity(std::string_view name);
  void DecodeAttributeValue(std::string_view raw, std::string& out, int depth);
  const char* ReadInternalSubset(const char* p);
  void ReadEntityDeclaration(std::string_view decl);

  std::string owned_;  // the text when it was copied or read from a file
  const char* text_begin_ = nullptr;
  const char* text_end_ = nullptr;

  const char* begin_ = nullptr;  // the text being read now: document or entity text
  const char* pos_ = nullptr;
  const char* end_ = nullptr;
  std::vector<Frame> frames_;
  bool done_ = true;

  TPartType part_type_ = ptNone;
  std::string element_name_;
  std::string content_;
  TAttrList attributes_;
  std::string encoding_;
  std::size_t cur_start_ = 0;
  std::size_t cur_final_ = 0;

  std::map<std::string, Entity, std::less<>> entities_;
  std::size_t expanded_ = 0;
  std::string scratch_;
};

}  // namespace brevandt

#include "xml/xmlparser.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <new>

#include "util/text.h"

namespace brevandt {

namespace {

// Character classes, one table lookup per byte.
enum : std::uint8_t {
  kWhite = 1,      // tab, line feed, carriage return, blank
  kNameStop = 2,   // ends a tag name: white space, "/", ">"
  kAttrStop = 4,   // ends an attribute name: white space, "/", "=", ">"
  kNameStart = 8,  // may begin an attribute name
  kRefStart = 16,  // may begin a reference name
  kRefChar = 32,   // may continue a reference name
  kMarkup = 64,    // ends a run of character data: "<" or "&"
};

constexpr std::uint8_t ClassOf(unsigned c) {
  std::uint8_t k = 0;
  if (c == 9 || c == 10 || c == 13 || c == 32) k |= kWhite | kNameStop | kAttrStop;
  if (c == '/' || c == '>') k |= kNameStop | kAttrStop;
  if (c == '=') k |= kAttrStop;
  if (c == '<' || c == '&') k |= kMarkup;
  bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  if (letter || c == '_' || c == ':' || (c >= 192 && c <= 214) || (c >= 216 && c <= 246) ||
      c >= 248)
    k |= kNameStart;
  if (letter || c == '_' || c == ':' || c >= 128) k |= kRefStart | kRefChar;
  if ((c >= '0' && c <= '9') || c == '.' || c == '-') k |= kRefChar;
  return k;
}

struct ClassTable {
  std::uint8_t v[256];
  constexpr ClassTable() : v() {
    for (unsigned c = 0; c < 256; ++c) v[c] = ClassOf(c);
  }
};
constexpr ClassTable kClass;

inline bool Is(char c, std::uint8_t k) {
  return kClass.v[static_cast<unsigned char>(c)] & k;
}
inline bool IsWhite(char c) {
  return Is(c, kWhite);
}

const std::string kEmpty;

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighs = 0x8080808080808080ull;

// Bytes of `w` below n (n <= 128) get their high bit set; the lowest flagged byte is exact.
inline std::uint64_t BytesBelow(std::uint64_t w, unsigned n) {
  return (w - kOnes * n) & ~w & kHighs;
}
inline std::uint64_t BytesEqual(std::uint64_t w, unsigned c) {
  return BytesBelow(w ^ (kOnes * c), 1);
}

// The first character that ends a tag name: white space, "/" or ">". Eight bytes at a time,
// since a large reply is mostly short tags.
inline const char* FindNameStop(const char* p, const char* end) {
  while (end - p >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    std::uint64_t m = BytesBelow(w, 0x21) | BytesEqual(w, '/') | BytesEqual(w, '>');
    if (!m) {
      p += 8;
      continue;
    }
    p += __builtin_ctzll(m) / 8;
    if (Is(*p, kNameStop)) return p;
    ++p;  // another control character: part of the name
  }
  while (p < end && !Is(*p, kNameStop)) ++p;
  return p;
}

// Trims white space at both ends and turns every inner run of it into one blank.
void NormalizeContent(std::string& s) {
  const std::size_t n = s.size();
  std::size_t b = 0;
  while (b < n && IsWhite(s[b])) ++b;
  std::size_t e = n;
  while (e > b && IsWhite(s[e - 1])) --e;
  // Fast path: nothing but single blanks inside.
  std::size_t i = b;
  for (; i < e; ++i) {
    char c = s[i];
    if (IsWhite(c) && (c != ' ' || IsWhite(s[i + 1]))) break;
  }
  if (i == e) {
    if (b == 0) {
      s.resize(e);
    } else {
      s.erase(e).erase(0, b);
    }
    return;
  }
  char* out = s.data();
  std::size_t w = 0;
  for (std::size_t k = b; k < e;) {
    if (IsWhite(s[k])) {
      out[w++] = ' ';
      while (k < e && IsWhite(s[k])) ++k;
    } else {
      out[w++] = s[k++];
    }
  }
  s.resize(w);
}

// Reads "#" references: decimal digits, or "x"/"X" and hexadecimal digits.
bool CharReferenceValue(std::string_view body, std::uint32_t& value) {
  // body starts with "#"
  std::string_view digits = body.substr(1);
  bool hex = !digits.empty() && (digits[0] == 'x' || digits[0] == 'X');
  if (hex) digits.remove_prefix(1);
  if (digits.empty()) return false;
  std::uint64_t v = 0;
  for (char c : digits) {
    unsigned d;
    if (c >= '0' && c <= '9') {
      d = static_cast<unsigned>(c - '0');
    } else if (hex && c >= 'a' && c <= 'f') {
      d = static_cast<unsigned>(c - 'a' + 10);
    } else if (hex && c >= 'A' && c <= 'F') {
      d = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return false;
    }
    v = hex ? (v << 4) | d : v * 10 + d;
    if (v > 0xFFFFFFFFull) return false;
  }
  value = static_cast<std::uint32_t>(v);
  return true;
}

// The five predefined entities.
const char* PredefinedEntity(std::string_view name) {
  if (name == "lt") return "<";
  if (name == "gt") return ">";
  if (name == "amp") return "&";
  if (name == "apos") return "'";
  if (name == "quot") return "\"";
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// TAttrList

const std::string& TAttrList::NameAt(int i) const {
  if (i < 0 || i >= Count()) return kEmpty;
  return items_[static_cast<std::size_t>(i)].Name;
}

const std::string& TAttrList::ValueAt(int i) const {
  if (i < 0 || i >= Count()) return kEmpty;
  return items_[static_cast<std::size_t>(i)].Value;
}

const std::string& TAttrList::ValueOf(std::string_view name) const {
  auto it = std::lower_bound(items_.begin(), items_.end(), name,
                             [](const TAttr& a, std::string_view n) { return a.Name < n; });
  if (it != items_.end() && it->Name == name) return it->Value;
  return kEmpty;
}

void TAttrList::Add(std::string_view name, std::string_view value) {
  auto it = std::lower_bound(items_.begin(), items_.end(), name,
                             [](const TAttr& a, std::string_view n) { return a.Name < n; });
  items_.insert(it, TAttr{std::string(name), std::string(value)});
}

void TAttrList::Append(std::string_view name, std::string_view value) {
  items_.push_back(TAttr{std::string(name), std::string(value)});
}

void TAttrList::SortAppended() {
  // The order Add gives: by name, and among equal names the one written last first.
  std::reverse(items_.begin(), items_.end());
  std::stable_sort(items_.begin(), items_.end(),
                   [](const TAttr& a, const TAttr& b) { return a.Name < b.Name; });
}

// ---------------------------------------------------------------------------------------
// Loading

TXmlParser::TXmlParser() = default;
TXmlParser::~TXmlParser() = default;

void TXmlParser::Unload() {
  owned_.clear();
  text_begin_ = text_end_ = nullptr;
  entities_.clear();
  expanded_ = 0;
  frames_.clear();
  begin_ = pos_ = end_ = nullptr;
  done_ = true;
}

bool TXmlParser::SetText(const char* data, std::size_t size) {
  const void* nul = std::memchr(data, 0, size);
  if (nul) size = static_cast<std::size_t>(static_cast<const char*>(nul) - data);
  text_begin_ = data;
  text_end_ = data + size;
  return true;
}

bool TXmlParser::LoadFromText(std::string_view text) {
  Unload();
  const void* nul = std::memchr(text.data(), 0, text.size());
  if (nul)
    text = text.substr(0, static_cast<std::size_t>(static_cast<const char*>(nul) - text.data()));
  try {
    owned_.assign(text);
  } catch (const std::bad_alloc&) {
    owned_.clear();
    return false;
  }
  return SetText(owned_.data(), owned_.size());
}

bool TXmlParser::LoadFromView(std::string_view text) {
  Unload();
  return SetText(text.data(), text.size());
}

bool TXmlParser::LoadFromFile(const std::string& path) {
  // Opening for reading only lets other programs go on reading and writing the file.
  Unload();
  try {
    owned_ = ReadWholeFile(path);
  } catch (const std::exception&) {
    owned_.clear();
    return false;
  }
  return SetText(owned_.data(), owned_.size());
}

void TXmlParser::StartScanning() {
  frames_.clear();
  begin_ = pos_ = text_begin_;
  end_ = text_end_;
  done_ = text_begin_ == nullptr;
  part_type_ = ptNone;
  element_name_.clear();
  content_.clear();
  attributes_.Clear();
  expanded_ = 0;
  cur_start_ = cur_final_ = 0;
}

// ---------------------------------------------------------------------------------------
// Hooks

std::unique_ptr<TXmlParser> TXmlParser::OpenExternalEntity(const std::string&, const std::string&,
                                                           const std::string&) {
  return nullptr;
}

void TXmlParser::DecodeText(std::string_view text, std::string& out) {
  out.append(text);
}

std::string TXmlParser::DecodeText(std::string_view text) {
  std::string out;
  DecodeText(text, out);
  return out;
}

void TXmlParser::DtdDeclarationRead(const TDtdDeclaration&) {}

// ---------------------------------------------------------------------------------------
// Scanning

const char* TXmlParser::Find(const char* from, std::string_view what) const {
  if (from >= end_) return nullptr;
  std::string_view hay(from, static_cast<std::size_t>(end_ - from));
  std::size_t at = hay.find(what);
  return at == std::string_view::npos ? nullptr : from + at;
}

bool TXmlParser::ScanNext() {
  if (done_) return false;
  for (;;) {
    if (pos_ >= end_) {
      if (frames_.empty()) {
        done_ = true;
        return false;
      }
      PopFrame();
      continue;
    }
    const char* start = pos_;
    const char* frame = begin_;
    cur_start_ = static_cast<std::size_t>(start - begin_);
    if (*pos_ == '<') {
      const char next = end_ - pos_ > 1 ? pos_[1] : '\0';
      if (next == '?') {
        if (StartsWith(pos_, "<?xml") && end_ - pos_ > 5 && IsWhite(pos_[5])) {
          ScanXmlDecl();
        } else {
          ScanPI();
        }
      } else if (next == '!' && StartsWith(pos_, "<!--")) {
        ScanComment();
      } else if (next == '!' && StartsWith(pos_, "<!DOCTYPE")) {
        ScanDtd();
      } else if (next == '!' && StartsWith(pos_, "<![CDATA[")) {
        ScanCData();
      } else {
        ScanTag();
      }
    } else if (!ScanContent()) {
      continue;
    }
    // A content part that ran on into or out of an entity's text keeps its start only.
    cur_final_ =
        begin_ == frame && pos_ > start ? static_cast<std::size_t>(pos_ - begin_) - 1 : cur_start_;
    return true;
  }
}

// Reads an attribute list starting at p, stopping at ">" or `limit`; returns where reading
// stopped. Values are stored as written.
const char* TXmlParser::ReadAttributes(const char* p, const char* limit, TAttrList& list) const {
  list.Clear();
  p = ReadAttributeList(p, limit, list);
  list.SortAppended();
  return p;
}

const char* TXmlParser::ReadAttributeList(const char* p, const char* limit, TAttrList& list) {
  for (;;) {
    while (p < limit && IsWhite(*p)) ++p;
    if (p >= limit || *p == '>') return p;
    if (!Is(*p, kNameStart)) return p;
    const char* name = p;
    while (p < limit && !Is(*p, kAttrStop)) ++p;
    std::string_view name_view(name, static_cast<std::size_t>(p - name));
    // Everything up to "=" is passed over.
    for (;;) {
      while (p < limit && IsWhite(*p)) ++p;
      if (p >= limit || *p == '>') return p;
      if (*p == '=') break;
      ++p;
    }
    ++p;
    // Everything up to a quotation mark or an apostrophe is passed over.
    for (;;) {
      while (p < limit && IsWhite(*p)) ++p;
      if (p >= limit || *p == '>') return p;
      if (*p == '"' || *p == '\'') break;
      ++p;
    }
    const char quote = *p++;
    const char* value = p;
    const void* close = std::memchr(p, quote, static_cast<std::size_t>(limit - p));
    const char* value_end = close ? static_cast<const char*>(close) : limit;
    list.Append(name_view, std::string_view(value, static_cast<std::size_t>(value_end - value)));
    p = close ? value_end + 1 : limit;
  }
}

void TXmlParser::ScanXmlDecl() {
  part_type_ = ptXmlDecl;
  const char* close = Find(pos_ + 5, "?>");
  const char* limit = close ? close : end_;
  element_name_.clear();
  content_.clear();
  ReadAttributes(pos_ + 5, limit, attributes_);
  const std::string& enc = attributes_.ValueOf("encoding");
  encoding_ = enc.empty() ? std::string("UTF-8") : enc;
  pos_ = close ? close + 2 : end_;
}

void TXmlParser::ScanPI() {
  part_type_ = ptPI;
  const char* close = Find(pos_ + 2, "?>");
  const char* limit = close ? close : end_;
  const char* p = pos_ + 2;
  while (p < limit && !IsWhite(*p)) ++p;
  element_name_.assign(pos_ + 2, static_cast<std::size_t>(p - (pos_ + 2)));
  content_.assign(p, static_cast<std::size_t>(limit - p));
  ReadAttributes(content_.data(), content_.data() + content_.size(), attributes_);
  pos_ = close ? close + 2 : end_;
}

void TXmlParser::ScanComment() {
  part_type_ = ptComment;
  const char* close = Find(pos_ + 4, "-->");
  pos_ = close ? close + 3 : end_;
}

void TXmlParser::ScanCData() {
  part_type_ = ptCData;
  const char* body = pos_ + 9;
  const char* close = Find(body, "]]>");
  const char* limit = close ? close : end_;
  content_.clear();
  DecodeText(std::string_view(body, static_cast<std::size_t>(limit - body)), content_);
  pos_ = close ? close + 3 : end_;
}

void TXmlParser::ScanTag() {
  const bool end_tag = end_ - pos_ > 1 && pos_[1] == '/';
  const char* name = pos_ + (end_tag ? 2 : 1);
  const char* p = name;
  if (p < end_) ++p;  // the first character always belongs to the name
  p = FindNameStop(p, end_);
  element_name_.assign(name, static_cast<std::size_t>(p - name));
  const char* stop =
      (p < end_ && *p == '>') ? (attributes_.Clear(), p) : ReadAttributes(p, end_, attributes_);
  if (end_tag) {
    part_type_ = ptEndTag;
  } else {
    part_type_ = (stop < end_ && *stop == '/') ? ptEmptyTag : ptStartTag;
    for (int i = 0; i < attributes_.Count(); ++i) {
      TAttr& a = attributes_.At(i);
      bool plain = true;
      for (char c : a.Value) {
        if (c == '&' || c == '\t' || c == '\n' || c == '\r') {
          plain = false;
          break;
        }
      }
      if (plain) {
        // Nothing to resolve: only the translation applies.
        scratch_.clear();
        DecodeText(a.Value, scratch_);
        a.Value.swap(scratch_);
        continue;
      }
      std::string decoded;
      DecodeAttributeValue(a.Value, decoded, 0);
      for (char& c : decoded)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
      a.Value.clear();
      DecodeText(decoded, a.Value);
    }
  }
  if (stop < end_ && *stop == '>') {
    pos_ = stop + 1;
  } else {
    const void* gt =
        stop < end_ ? std::memchr(stop, '>', static_cast<std::size_t>(end_ - stop)) : nullptr;
    pos_ = gt ? static_cast<const char*>(gt) + 1 : end_;
  }
}

const char* TXmlParser::ParseReference(const char* amp, const char* limit, std::string_view& body) {
  const char* p = amp + 1;
  if (p >= limit) return nullptr;
  const char* start = p;
  if (*p == '#') {
    ++p;
    while (p < limit &&
           ((*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z')))
      ++p;
  } else {
    if (!Is(*p, kRefStart)) return nullptr;
    ++p;
    while (p < limit && Is(*p, kRefChar)) ++p;
  }
  if (p >= limit || *p != ';') return nullptr;
  body = std::string_view(start, static_cast<std::size_t>(p - start));
  return p + 1;
}

const TXmlParser::Entity* TXmlParser::DeclaredEntity(std::string_view name) {
  auto it = entities_.find(name);
  return it == entities_.end() ? nullptr : &it->second;
}

// The replacement text of a declared general entity, or null when it yields nothing
// (not declared as such, an external entity that is not read, or the expansion budget
// spent). Counts the text against the budget.
const std::string* TXmlParser::ExpandEntity(std::string_view name) {
  auto it = entities_.find(name);
  if (it == entities_.end()) return nullptr;
  Entity& e = it->second;
  if (e.external) {
    if (!e.resolved) {
      e.resolved = true;
      if (auto sub = OpenExternalEntity(e.system_id, e.public_id, e.notation)) {
        if (sub->text_begin_)
          e.value.assign(sub->text_begin_,
                         static_cast<std::size_t>(sub->text_end_ - sub->text_begin_));
      }
    }
  }
  if (e.value.size() > kMaxEntityExpansion - std::min(expanded_, kMaxEntityExpansion)) {
    expanded_ = kMaxEntityExpansion;
    return nullptr;
  }
  expanded_ += e.value.size();
  return &e.value;
}

void TXmlParser::PopFrame() {
  Frame f = frames_.back();
  frames_.pop_back();
  if (frames_.empty()) {
    begin_ = text_begin_;
    end_ = text_end_;
  } else {
    begin_ = frames_.back().begin;
    end_ = frames_.back().end;
  }
  pos_ = f.resume;
}

bool TXmlParser::ScanContent() {
  // Leading white space is trimmed anyway, and most text between tags is nothing else:
  // skip it before anything is assembled.
  for (;;) {
    while (pos_ < end_ && IsWhite(*pos_)) ++pos_;
    if (pos_ < end_) break;
    if (frames_.empty()) return false;
    PopFrame();
  }
  if (*pos_ == '<') return false;

  content_.clear();
  for (;;) {
    bool pushed = false;
    // The next "<" of the text being read: where any reference must end. Found once, not
    // at every "&", so that text full of ampersands takes linear time.
    const char* lt = nullptr;
    while (pos_ < end_ && *pos_ != '<') {
      const char* run = pos_;
      while (pos_ < end_ && !Is(*pos_, kMarkup)) ++pos_;
      if (pos_ > run)
        DecodeText(std::string_view(run, static_cast<std::size_t>(pos_ - run)), content_);
      if (pos_ >= end_ || *pos_ == '<') break;
      // At "&": a reference ends at ";" before the next "<".
      if (!lt) {
        const void* lt_found = std::memchr(pos_, '<', static_cast<std::size_t>(end_ - pos_));
        lt = lt_found ? static_cast<const char*>(lt_found) : end_;
      }
      std::string_view body;
      const char* after = ParseReference(pos_, lt, body);
      if (!after) {
        content_.push_back('&');
        ++pos_;
        continue;
      }
      pos_ = after;
      if (body[0] == '#') {
        std::uint32_t v;
        content_.push_back(CharReferenceValue(body, v) ? static_cast<char>(v & 0xFF) : ' ');
      } else if (const char* pre = PredefinedEntity(body)) {
        content_.append(pre);
      } else if (DeclaredEntity(body)) {
        const std::string* text = ExpandEntity(body);
        if (text && !text->empty() && static_cast<int>(frames_.size()) < kMaxEntityDepth) {
          // Read the replacement text in place, as if it stood here.
          frames_.push_back(Frame{text->data(), text->data() + text->size(), pos_});
          begin_ = pos_ = text->data();
          end_ = text->data() + text->size();
          pushed = true;
          break;
        }
      } else {
        content_.append(body);
      }
    }
    if (pushed) continue;
    if (pos_ < end_) break;  // at "<": the content ends here
    if (frames_.empty()) break;
    PopFrame();  // the end of an entity's text: the content goes on after its reference
  }
  NormalizeContent(content_);
  if (content_.empty()) return false;
  part_type_ = ptContent;
  return true;
}

void TXmlParser::DecodeAttributeValue(std::string_view raw, std::string& out, int depth) {
  std::size_t i = 0;
  const char* base = raw.data();
  const char* limit = base + raw.size();
  while (i < raw.size()) {
    std::size_t amp = raw.find('&', i);
    if (amp == std::string_view::npos) {
      out.append(raw.substr(i));
      return;
    }
    out.append(raw.substr(i, amp - i));
    std::string_view body;
    const char* after = ParseReference(base + amp, limit, body);
    if (!after) {
      out.push_back('&');
      i = amp + 1;
      continue;
    }
    i = static_cast<std::size_t>(after - base);
    if (body[0] == '#') {
      std::uint32_t v;
      bool hex = body.size() > 1 && (body[1] == 'x' || body[1] == 'X');
      if (CharReferenceValue(body, v)) {
        out.push_back(static_cast<char>(v & 0xFF));
      } else {
        out.push_back(hex ? '\0' : ' ');
      }
    } else if (const char* pre = PredefinedEntity(body)) {
      out.append(pre);
    } else if (DeclaredEntity(body)) {
      if (depth < kMaxEntityDepth) {
        if (const std::string* text = ExpandEntity(body)) {
          std::string copy = *text;  // the map may not change, but keep recursion simple
          DecodeAttributeValue(copy, out, depth + 1);
        }
      }
    } else {
      out.append(raw.substr(amp, i - amp));
    }
  }
}

// ---------------------------------------------------------------------------------------
// Document type declarations

void TXmlParser::ScanDtd() {
  part_type_ = ptDTD;
  element_name_.clear();
  content_.clear();
  const char* p = pos_ + 9;
  while (p < end_) {
    char c = *p;
    if (c == '>') {
      pos_ = p + 1;
      return;
    }
    if (c == '"' || c == '\'') {
      const void* close = std::memchr(p + 1, c, static_cast<std::size_t>(end_ - p - 1));
      p = close ? static_cast<const char*>(close) + 1 : end_;
    } else if (c == '[') {
      p = ReadInternalSubset(p + 1);
    } else {
      ++p;
    }
  }
  pos_ = end_;
}

// Reads the declarations of an internal subset; returns the position after its "]".
const char* TXmlParser::ReadInternalSubset(const char* p) {
  while (p < end_) {
    char c = *p;
    if (c == ']') return p + 1;
    if (StartsWith(p, "<!--")) {
      const char* close = Find(p + 4, "-->");
      p = close ? close + 3 : end_;
    } else if (StartsWith(p, "<?")) {
      const char* close = Find(p + 2, "?>");
      p = close ? close + 2 : end_;
    } else if (StartsWith(p, "<!")) {
      // A declaration runs to the ">" outside quoted literals.
      const char* q = p + 2;
      while (q < end_ && *q != '>') {
        if (*q == '"' || *q == '\'') {
          const void* close = std::memchr(q + 1, *q, static_cast<std::size_t>(end_ - q - 1));
          q = close ? static_cast<const char*>(close) + 1 : end_;
        } else {
          ++q;
        }
      }
      const char* decl_end = q < end_ ? q + 1 : end_;
      std::string_view decl(p, static_cast<std::size_t>(decl_end - p));
      TDtdDeclaration d{TDtdDeclaration::Element, {}, std::string(decl)};
      std::string_view kw = decl.substr(2);
      if (kw.starts_with("ENTITY")) {
        d.kind = TDtdDeclaration::Entity;
        ReadEntityDeclaration(decl);
      } else if (kw.starts_with("ATTLIST")) {
        d.kind = TDtdDeclaration::AttList;
      } else if (kw.starts_with("NOTATION")) {
        d.kind = TDtdDeclaration::Notation;
      }
      // The declared name: the first word after the keyword.
      std::size_t k = 2;
      while (k < decl.size() && !IsWhite(decl[k]) && decl[k] != '>') ++k;
      while (k < decl.size() && IsWhite(decl[k])) ++k;
      if (k < decl.size() && decl[k] == '%') {
        ++k;
        while (k < decl.size() && IsWhite(decl[k])) ++k;
      }
      std::size_t n = k;
      while (n < decl.size() && !IsWhite(decl[n]) && decl[n] != '>') ++n;
      d.name.assign(decl.substr(k, n - k));
      DtdDeclarationRead(d);
      p = decl_end;
    } else {
      ++p;  // white space, parameter entity references and stray characters
    }
  }
  return end_;
}

// <!ENTITY name "literal">, <!ENTITY name SYSTEM "sys">, <!ENTITY name PUBLIC "pub" "sys">;
// parameter entities (<!ENTITY % ...>) are not used and are skipped. The first
// declaration of a name binds it.
void TXmlParser::ReadEntityDeclaration(std::string_view decl) {
  std::size_t k = 8;  // after "<!ENTITY"
  auto skip_white = [&] {
    while (k < decl.size() && IsWhite(decl[k])) ++k;
  };
  auto word = [&] {
    std::size_t s = k;
    while (k < decl.size() && !IsWhite(decl[k]) && decl[k] != '>' && decl[k] != '"' &&
           decl[k] != '\'')
      ++k;
    return decl.substr(s, k - s);
  };
  auto literal = [&](std::string& out) {
    skip_white();
    if (k >= decl.size() || (decl[k] != '"' && decl[k] != '\'')) return false;
    char q = decl[k++];
    std::size_t close = decl.find(q, k);
    if (close == std::string_view::npos) close = decl.size();
    out.assign(decl.substr(k, close - k));
    // An unclosed literal runs to the end of the declaration; nothing is read past it.
    k = std::min(close + 1, decl.size());
    return true;
  };
  if (k >= decl.size() || !IsWhite(decl[k])) return;
  skip_white();
  if (k < decl.size() && decl[k] == '%') return;
  std::string_view name = word();
  if (name.empty() || entities_.find(name) != entities_.end()) return;
  skip_white();
  Entity e;
  if (k < decl.size() && (decl[k] == '"' || decl[k] == '\'')) {
    if (!literal(e.value)) return;
  } else {
    std::string_view kind = word();
    if (kind == "SYSTEM") {
      if (!literal(e.system_id)) return;
    } else if (kind == "PUBLIC") {
      if (!literal(e.public_id)) return;
      literal(e.system_id);
    } else {
      return;
    }
    skip_white();
    if (word() == "NDATA") {
      skip_white();
      e.notation.assign(word());
    }
    e.external = true;
  }
  entities_.emplace(std::string(name), std::move(e));
}

}  // namespace brevandt

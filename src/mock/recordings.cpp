/*
 * Turns a YAML index and the files it names into rules for the mock server, and writes such an
 * index while calls are being recorded. LoadRecordings finds the index and its folder, and
 * ParseRecordings has a TIndexReader check the keys and values and read the named files into
 * memory. SameValue and SameParams compare params as data, for matching a call to a rule.
 * TRecordingWriter prepares its folder in the constructor, which also finds the next free number.
 * Add then tries an entry on the same reader before it writes the two texts and, last, the index
 * entry.
 */
#include "mock/recordings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <regex>

#include <yaml-cpp/yaml.h>

#include "exchange/json_values.h"
#include "exchange/yaml_reader.h"
#include "util/text.h"
#include "xmlrpc/value_reader.h"

namespace brevandt::mock {

namespace fs = std::filesystem;

namespace {

// Files an index names are read whole; a reply larger than this is not a recording.
constexpr std::uintmax_t kMaxFileBytes = 256ull * 1024 * 1024;

// Goes down the YAML tree: Read takes the top level, Rule one call, Answer one answer, and
// Misbehave the settings that can stand at all three levels. A problem ends the whole read through
// Fail, so no half-read rule gets out. The nodes are const, so looking up a missing key adds
// nothing to the tree and gives a node that tests false.
class TIndexReader : public TYamlReader<ERecordingsError> {
 public:
  // The base is initialised before the members, so it takes `index` while the text is still there;
  // only then is it moved into index_.
  TIndexReader(std::string index, std::string folder)
      : TYamlReader(index), index_(std::move(index)), folder_(std::move(folder)) {}

  TRecordings Read(std::string_view text) const {
    const YAML::Node loaded = Load(text);
    const YAML::Node& root = loaded;
    TRecordings r;
    r.index = index_;
    // An empty index is valid: it gives no rules, but still carries its own name.
    if (root.IsNull()) return r;
    if (!root.IsMap()) Fail(root, "recordings are a mapping with \"calls\"");
    for (const auto& entry : root) {
      const std::string key = Text(entry.first, "a key");
      if (key == "misbehave") {
        r.misbehave = Misbehave(entry.second);
      } else if (key == "calls") {
        // "calls:" with nothing after it reads as null, not as an empty list. A freshly made index
        // looks like that until the first call is added, so it has to pass.
        if (entry.second.IsNull()) continue;
        if (!entry.second.IsSequence()) Fail(entry.second, "\"calls\" is a list");
        for (const YAML::Node& call : entry.second) r.rules.push_back(Rule(call));
      } else {
        Fail(entry.first, "recordings have no \"" + key + "\" (only calls and misbehave)");
      }
    }
    return r;
  }

 private:
  // Builds one rule from an entry. The params come from the "params" list or from the request
  // file; with neither, rule.params stays unset and the rule takes a call of its method whatever
  // its params.
  TRule Rule(const YAML::Node& node) const {
    if (!node.IsMap()) Fail(node, "a call is a mapping with method and an answer");
    TRule rule;
    rule.line = node.Mark().line + 1;
    CheckKeys(node, {"method", "params", "request", "reply", "result", "fault", "status",
                     "content-type", "answers", "misbehave"});
    if (node["method"]) rule.method = Text(node["method"], "method");
    if (node["params"] && node["request"]) Fail(node, "a call has params or a request, not both");
    if (node["params"]) {
      const YAML::Node& p = node["params"];
      if (!p.IsSequence()) Fail(p, "params is a list of values");
      std::vector<xmlrpc::Value> params;
      for (const YAML::Node& v : p) params.push_back(Value(v));
      rule.params = std::move(params);
    } else if (node["request"]) {
      rule.request_file = Path(node["request"]);
      const std::string text = ReadFile(node["request"], rule.request_file);
      xmlrpc::Message m;
      // A parse error knows nothing of the index, so it is raised again with the index node and
      // the file's name.
      try {
        m = xmlrpc::ReadMessage(text);
      } catch (const Exception& e) {
        Fail(node["request"], rule.request_file + ": " + e.what());
      }
      if (m.kind != xmlrpc::Message::Kind::Call)
        Fail(node["request"], rule.request_file + " is not a methodCall");
      if (m.method_name.empty())
        Fail(node["request"], rule.request_file +
                                  " holds a call without a method name; take its entry out of " +
                                  index_ + " (or write the method into the file)");
      // An entry may leave out its method when the request file gives it; the comparison below
      // then holds by itself. When both are there they must agree, or the entry would answer a
      // method other than the one its file calls.
      if (rule.method.empty()) rule.method = m.method_name;
      if (m.method_name != rule.method)
        Fail(node["request"],
             rule.request_file + " calls " + m.method_name + ", not " + rule.method);
      // Set even when the call has no params: an empty list matches only calls without params,
      // while an unset one matches all of them. It is moved out last, after the checks that still
      // need the message.
      rule.params = std::move(m.params);
    }
    if (rule.method.empty()) Fail(node, "a call names its method");
    if (node["misbehave"]) rule.misbehave = Misbehave(node["misbehave"]);
    if (node["answers"]) {
      const YAML::Node& a = node["answers"];
      if (!a.IsSequence() || a.size() == 0) Fail(a, "answers is a list of answers");
      for (const YAML::Node& n : a) {
        if (!n.IsMap()) Fail(n, "an answer is a mapping with reply, result or fault");
        CheckKeys(n, {"reply", "result", "fault", "status", "content-type", "misbehave"});
        rule.answers.push_back(Answer(n));
      }
      if (node["reply"] || node["result"] || node["fault"])
        Fail(node, "a call has answers, or one answer, not both");
    } else {
      // The entry itself is read as its one answer, so its "misbehave" lands in both the rule and
      // the answer. Laying the same settings over each other changes nothing: a delay of 3000
      // stays 3000.
      rule.answers.push_back(Answer(node));
    }
    return rule;
  }

  TAnswer Answer(const YAML::Node& node) const {
    TAnswer a;
    // Each !! makes 0 or 1 of a key's presence, so the sum counts the kinds given: reply with
    // fault makes 2 and an entry with none makes 0, both refused. A key with a null value is still
    // present and counts.
    const int kinds = !!node["reply"] + !!node["result"] + !!node["fault"];
    if (kinds != 1) Fail(node, "an answer is one of reply, result or fault");
    if (node["reply"]) {
      a.kind = TAnswer::Kind::Reply;
      a.reply_file = Path(node["reply"]);
      a.reply_text = ReadFile(node["reply"], a.reply_file);
    } else if (node["result"]) {
      a.kind = TAnswer::Kind::Result;
      a.result = Value(node["result"]);
    } else {
      a.kind = TAnswer::Kind::Fault;
      const YAML::Node& f = node["fault"];
      if (!f.IsMap()) Fail(f, "a fault is {code: N, string: TEXT}");
      CheckKeys(f, {"code", "string"});
      if (f["code"]) {
        // Read through JSON to keep the number's type, so 4.5 or a text is refused. The range is
        // tested on the wide value, before the cast: 2147483648 is turned away instead of wrapping
        // to a negative code. A fault without a code keeps 0.
        const Json code = ToJson(f["code"]);
        if (!code.is_number_integer() || code.get<long long>() < INT32_MIN ||
            code.get<long long>() > INT32_MAX)
          Fail(f["code"], "a fault's code is a 32-bit whole number");
        a.fault_code = static_cast<std::int32_t>(code.get<long long>());
      }
      if (f["string"]) a.fault_string = Text(f["string"], "a fault's string");
    }
    if (node["status"]) {
      const long long s = Number(node["status"], "status");
      if (s < 100 || s > 599) Fail(node["status"], "status is an HTTP status, 100 to 599");
      a.status = static_cast<int>(s);
    }
    if (node["content-type"]) {
      a.content_type = Text(node["content-type"], "content-type");
      // It goes into the reply's head as it stands.
      if (std::any_of(a.content_type.begin(), a.content_type.end(), [](char c) {
            // Where char is signed, the bytes of a UTF-8 character are negative and would pass for
            // control characters; as unsigned they are 0x80 or more. A line break must not get
            // through, since it would start a new header line. A tab may stay.
            const auto u = static_cast<unsigned char>(c);
            return (u < 0x20 && c != '\t') || u == 0x7F;
          }))
        Fail(node["content-type"], "content-type is one line without control characters");
    }
    if (node["misbehave"]) a.misbehave = Misbehave(node["misbehave"]);
    return a;
  }

  // Reads the settings of one level only; TMisbehaviour::With lays the levels over each other
  // later. A field whose key is missing stays unset, which is different from one set to false or
  // 0.
  TMisbehaviour Misbehave(const YAML::Node& node) const {
    if (!node.IsMap()) Fail(node, "misbehave is a mapping");
    CheckKeys(node, {"delay", "trickle", "close-after", "status", "html", "size", "invalid-xml"});
    TMisbehaviour m;
    if (node["delay"]) m.delay = std::chrono::milliseconds(Number(node["delay"], "delay"));
    if (node["trickle"]) {
      const YAML::Node& t = node["trickle"];
      if (!t.IsMap()) Fail(t, "trickle is {bytes: N, every: MILLISECONDS}");
      CheckKeys(t, {"bytes", "every"});
      // An empty "trickle: {}" means 1 byte every 100 milliseconds. Both fields are filled
      // whenever trickle is given, so a trickle at a narrower level replaces a wider one as a
      // pair: {bytes: 10} over {bytes: 1, every: 500} gives 10 bytes every 100.
      m.trickle_bytes = t["bytes"] ? Number(t["bytes"], "bytes") : 1;
      // Zero bytes at a time would make no progress, and MakeReply uses 0 for a reply without a
      // trickle. Only a number from the index can be 0 here, so the "bytes" node named in the
      // message exists.
      if (*m.trickle_bytes == 0) Fail(t["bytes"], "bytes is 1 or more");
      m.trickle_every = std::chrono::milliseconds(t["every"] ? Number(t["every"], "every") : 100);
    }
    if (node["close-after"]) m.close_after = Number(node["close-after"], "close-after");
    if (node["status"]) {
      const long long s = Number(node["status"], "status");
      if (s < 100 || s > 599) Fail(node["status"], "status is an HTTP status, 100 to 599");
      m.status = static_cast<int>(s);
    }
    if (node["html"]) m.html = Bool(node["html"], "html");
    if (node["size"]) m.size = Number(node["size"], "size");
    if (node["invalid-xml"]) m.invalid_xml = Bool(node["invalid-xml"], "invalid-xml");
    return m;
  }

  // Stops at the first key outside the list, so a misspelt setting is reported instead of being
  // ignored. The message lists the accepted keys in the order the caller gave them.
  void CheckKeys(const YAML::Node& node, std::initializer_list<const char*> keys) const {
    for (const auto& entry : node) {
      const std::string key = Text(entry.first, "a key");
      if (std::none_of(keys.begin(), keys.end(), [&](const char* k) { return key == k; })) {
        std::string known;
        for (const char* k : keys) known += (known.empty() ? "" : ", ") + std::string(k);
        Fail(entry.first, "unknown key \"" + key + "\" (known here: " + known + ")");
      }
    }
  }

  xmlrpc::Value Value(const YAML::Node& node) const {
    try {
      // Goes through JSON text, so a value in the index follows the rules of ParseJsonValue. What
      // that refuses is reported at the node the value came from.
      return ParseJsonValue(ToJson(node).dump());
    } catch (const Exception& e) {
      Fail(node, e.what());
    }
  }

  bool Bool(const YAML::Node& node, const std::string& what) const {
    const Json j = ToJson(node);
    if (!j.is_boolean()) Fail(node, what + " is true or false");
    return j.get<bool>();
  }

  // A file the index names: relative, inside the folder, no ".." and no link leading out.
  std::string Path(const YAML::Node& node) const {
    // Looks at the name alone, without touching the disk; ReadFile checks where it really leads
    // once links are followed.
    const std::string path = Text(node, "a file name");
    const fs::path p(path);
    if (path.empty() || p.is_absolute())
      Fail(node, "\"" + path + "\" is not a file name inside " + folder_);
    // Compares whole parts, so a name such as "a..b.xml" passes, while "calls/../a.xml" is refused
    // even though it would end up inside the folder.
    for (const fs::path& part : p)
      if (part == "..") Fail(node, "\"" + path + "\" leads out of " + folder_);
    return path;
  }

  // Both paths are made canonical first, so links are followed and the comparison is between real
  // places. That needs the folder and the file to exist; a missing one is reported here.
  std::string ReadFile(const YAML::Node& node, const std::string& name) const {
    std::error_code ec;
    const fs::path base = fs::canonical(folder_, ec);
    if (ec) Fail(node, "cannot read " + folder_ + ": " + ec.message());
    const fs::path full = fs::canonical(base / name, ec);
    if (ec) Fail(node, "cannot read " + name + ": " + ec.message());
    // Works part by part: from /rec, the file /rec/calls/a.xml is calls/a.xml, but /rec2/a.xml is
    // ../rec2/a.xml and is refused. Comparing the paths as text would let the second through, as
    // it begins with "/rec" too.
    const auto rel = full.lexically_relative(base);
    if (rel.empty() || *rel.begin() == "..") Fail(node, "\"" + name + "\" leads out of " + folder_);
    if (!fs::is_regular_file(full, ec)) Fail(node, name + " is not a file");
    // When the size cannot be read, file_size returns the largest value of its type, so that file
    // is refused here as well.
    if (fs::file_size(full, ec) > kMaxFileBytes) Fail(node, name + " is too large");
    try {
      return ReadWholeFile(full.string());
    } catch (const Exception& e) {
      Fail(node, "cannot read " + name + ": " + e.what());
    }
  }

  std::string index_, folder_;
};

// `a` and `b` are the members of `av` and `bv`. The lists of names are compared first, so both
// structs hold each name looked up below and Find has a member to return for it.
bool SameStruct(const std::vector<xmlrpc::Member>& a, const std::vector<xmlrpc::Member>& b,
                const xmlrpc::Value& av, const xmlrpc::Value& bv) {
  // As a struct reads as a map: the last member of each name counts.
  std::vector<std::string> names;
  for (const auto& m : a) names.push_back(m.name);
  std::vector<std::string> other;
  for (const auto& m : b) other.push_back(m.name);
  std::sort(names.begin(), names.end());
  // std::unique drops only neighbours that are equal, hence the sort before it. The sort also
  // makes the order of members irrelevant: {x, y} and {y, x} both give x, y.
  names.erase(std::unique(names.begin(), names.end()), names.end());
  std::sort(other.begin(), other.end());
  other.erase(std::unique(other.begin(), other.end()), other.end());
  if (names != other) return false;
  for (const std::string& n : names)
    if (!SameValue(*av.Find(n), *bv.Find(n))) return false;
  return true;
}

}  // namespace

// Copies field by field where `over` has a value, so a narrower level can also switch something
// off: html false over html true gives false, whereas an unset html would leave it true.
TMisbehaviour TMisbehaviour::With(const TMisbehaviour& over) const {
  TMisbehaviour m = *this;
  if (over.delay) m.delay = over.delay;
  if (over.trickle_bytes) m.trickle_bytes = over.trickle_bytes;
  if (over.trickle_every) m.trickle_every = over.trickle_every;
  if (over.close_after) m.close_after = over.close_after;
  if (over.status) m.status = over.status;
  if (over.html) m.html = over.html;
  if (over.size) m.size = over.size;
  if (over.invalid_xml) m.invalid_xml = over.invalid_xml;
  return m;
}

TRecordings ParseRecordings(std::string_view text, const std::string& index,
                            const std::string& folder) {
  return TIndexReader(index, folder).Read(text);
}

// A path that is not a directory, even one that does not exist, is taken for a rules file; if it
// is missing, the read below reports it.
TRecordings LoadRecordings(const std::string& path) {
  std::error_code ec;
  std::string index = path, folder;
  if (fs::is_directory(path, ec)) {
    index = (fs::path(path) / kIndexName).string();
    folder = path;
    if (!fs::exists(index, ec))
      throw ERecordingsError(path + " holds no " + kIndexName + ": not a recordings folder");
  } else {
    folder = fs::path(path).parent_path().string();
    // A bare "rules.yaml" has an empty parent path, which cannot be resolved as a folder; "."
    // stands for the same place.
    if (folder.empty()) folder = ".";
  }
  std::string text;
  try {
    text = ReadWholeFile(index);
  } catch (const Exception& e) {
    // Only the reading is wrapped. Parsing stays outside the try, so its errors keep their own
    // message.
    throw ERecordingsError("cannot read " + index + ": " + e.what());
  }
  return ParseRecordings(text, index, folder);
}

// Arrays and structs come back here for their elements, so the looser rules for integers and for
// member order hold at every depth; plain == on the outer value would not apply them. An int 5
// equals an i8 5, but not a double 5.
bool SameValue(const xmlrpc::Value& a, const xmlrpc::Value& b) {
  using xmlrpc::Type;
  const auto whole = [](Type t) { return t == Type::Int || t == Type::I8; };
  if (whole(a.type()) && whole(b.type())) return a.AsInt() == b.AsInt();
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Type::Array:
      return SameParams(a.Items(), b.Items());
    case Type::Struct:
      return SameStruct(a.Members(), b.Members(), a, b);
    default:
      return a == b;
  }
}

bool SameParams(const std::vector<xmlrpc::Value>& a, const std::vector<xmlrpc::Value>& b) {
  // Must come before the loop, which indexes both lists by the length of the first.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!SameValue(a[i], b[i])) return false;
  return true;
}

// The limit counts characters kept, not characters read. Slashes are dropped, and leading dots go
// at the end: "../a/b" becomes "..ab" and then "ab". A name with nothing usable left, such as
// "..", gives "call".
std::string FileNamePart(std::string_view method) {
  std::string out;
  for (char c : method) {
    if (out.size() >= 60) break;
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '-' || c == '_';
    if (ok) out += c;
  }
  while (!out.empty() && out.front() == '.') out.erase(0, 1);
  return out.empty() ? "call" : out;
}

namespace {

// Writes a new file, readable by its owner only (a recording may hold what the application
// answered a signed-in user), failing when it exists or is a link.
void WriteNewFile(const fs::path& path, std::string_view text) {
  // O_EXCL makes creation fail if anything has the name, including a link that points nowhere, so
  // an earlier recording is not overwritten.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0)
    throw ERecordingsError("cannot create " + path.string() + ": " + std::strerror(errno));
  // Whatever the umask says.
  if (::fchmod(fd, 0600) != 0) {
    // close can change errno, so the reason is saved before it.
    const int err = errno;
    ::close(fd);
    throw ERecordingsError("cannot create " + path.string() + ": " + std::strerror(err));
  }
  // write may take only part of the text, so the loop goes on from where it stopped. A signal
  // before the first byte gives EINTR, which is no failure and is tried again.
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int err = errno;
      ::close(fd);
      throw ERecordingsError("cannot write " + path.string() + ": " + std::strerror(err));
    }
    done += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only on closing, so this result counts as much as
  // those of the writes.
  if (::close(fd) != 0)
    throw ERecordingsError("cannot write " + path.string() + ": " + std::strerror(errno));
}

// Adds to the index, which the writer made or found: an index that has gone is not made
// again without its "calls:" line.
void AppendToFile(const fs::path& path, std::string_view text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) throw ERecordingsError("cannot write " + path.string() + ": " + std::strerror(errno));
  // The whole text goes out in one write, and O_APPEND places it at the end as it is at that
  // moment. A count short of the full length is an error; there is no loop here.
  const ssize_t n = ::write(fd, text.data(), text.size());
  const int err = errno;
  ::close(fd);
  if (n != static_cast<ssize_t>(text.size()))
    throw ERecordingsError("cannot write " + path.string() + ": " + std::strerror(err));
}

// Makes `folder` and the folders above it that are missing, each readable by its owner only
// (0700, whatever the umask says); folders that are there stay as they are.
void MakePrivateFolders(const fs::path& folder) {
  // Grows the path a part at a time, so a parent exists before its child is made: "a/b/calls" is
  // tried as a, a/b and a/b/calls. stat follows links, so a link to a folder counts as a folder
  // here.
  fs::path at;
  for (const fs::path& part : folder) {
    at /= part;
    struct stat info {};
    if (::stat(at.c_str(), &info) == 0) {
      if (!S_ISDIR(info.st_mode))
        throw ERecordingsError("cannot create " + folder.string() + ": " + at.string() +
                               " is not a folder");
      continue;
    }
    if (::mkdir(at.c_str(), 0700) == 0) {
      if (::chmod(at.c_str(), 0700) != 0)
        throw ERecordingsError("cannot create " + at.string() + ": " + std::strerror(errno));
    } else if (errno != EEXIST) {
      throw ERecordingsError("cannot create " + at.string() + ": " + std::strerror(errno));
    }
  }
}

// Refuses a part of the folder (calls/, the index) that is a link leading out of it, as the
// reader refuses the files under it.
void CheckInside(const fs::path& folder, const std::string& name) {
  std::error_code ec;
  // canonical fails for a path that does not exist, so `name` must already be there: the
  // constructor makes calls/ first, and checks the index only when it finds one.
  const fs::path base = fs::canonical(folder, ec);
  if (ec) throw ERecordingsError("cannot read " + folder.string() + ": " + ec.message());
  const fs::path full = fs::canonical(folder / name, ec);
  if (ec) throw ERecordingsError("cannot read " + (folder / name).string() + ": " + ec.message());
  const fs::path rel = full.lexically_relative(base);
  if (rel.empty() || *rel.begin() == "..")
    throw ERecordingsError((folder / name).string() + " leads out of " + folder.string() + " (to " +
                           full.string() + "): recordings are not written there");
}

// A YAML scalar in double quotes; control characters, and the characters YAML may take for
// line breaks or a byte order mark, as escapes, so that it stays on its line and reads back
// as it was.
std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const auto u = static_cast<unsigned char>(c);
    // Room for the longest escape written here: a backslash, "u" and four digits, with the closing
    // zero.
    char escape[12];
    char32_t cp = 0;
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u == 0x7F) {
      // YAML's \x takes exactly two digits, so the text after it is not drawn in: a line feed
      // followed by "b" becomes \x0Ab.
      std::snprintf(escape, sizeof escape, "\\x%02X", u);
      out += escape;
    } else if (const std::size_t n = u >= 0x80 ? Utf8CharLength(text, i, cp) : 0; n > 1) {
      if ((cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029 || cp == 0xFEFF) {
        std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(cp));
        out += escape;
      } else {
        out.append(text.substr(i, n));
      }
      // The loop adds the last step itself: for a three-byte character i moves on by 2 here and by
      // 1 there.
      i += n - 1;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// A content type as the index keeps it: UTF-8 (a byte that is not becomes "?") on one line.
std::string ContentTypeText(std::string_view type) {
  std::string utf8;
  // The step is left to the body, since a character is n bytes long; both branches move i forward,
  // so the loop ends.
  for (std::size_t i = 0; i < type.size();) {
    char32_t cp = 0;
    const std::size_t n = Utf8CharLength(type, i, cp);
    if (n == 0) {
      utf8 += '?';
      ++i;
    } else {
      utf8.append(type.substr(i, n));
      i += n;
    }
  }
  return OneLineSafe(utf8);
}

}  // namespace

TRecordingWriter::TRecordingWriter(std::string folder) : folder_(std::move(folder)) {
  MakePrivateFolders(fs::path(folder_) / "calls");
  CheckInside(folder_, "calls");
  std::error_code ec;
  const fs::path index = fs::path(folder_) / kIndexName;
  // symlink_status does not follow a link, so a link to nowhere counts as present and then fails
  // in CheckInside. A status that cannot be read also takes this branch instead of making a new
  // index.
  if (fs::symlink_status(index, ec).type() != fs::file_type::not_found) {
    CheckInside(folder_, kIndexName);
    // Entries go at the end of the "calls" list, so that must be the index's last part.
    const TRecordings existing = LoadRecordings(folder_);
    const std::string text = ReadWholeFile(index.string());
    // Takes the last line that starts a top-level key: indented lines, comments and list items are
    // passed over. With "calls:" followed later by "misbehave: {delay: 200}", last_key is
    // "misbehave" and the index is refused, as a new entry would land under the wrong key.
    std::string last_key;
    for (std::string_view line : SplitLines(text))
      if (!line.empty() && line[0] != ' ' && line[0] != '#' && line[0] != '-')
        last_key = std::string(line.substr(0, line.find(':')));
    if (last_key != "calls")
      throw ERecordingsError(index.string() +
                             ": recorded calls are added at the end of its \"calls\" list, "
                             "which must come last");
    // Without a line break at the end, the first new entry would run on from the last line.
    if (!text.empty() && text.back() != '\n') AppendToFile(index, "\n");
  } else {
    WriteNewFile(index,
                 "# Calls recorded by brevandt-xmlrpc-mock: the texts are in calls/.\n"
                 "# Served with: brevandt-xmlrpc-mock serve " +
                     fs::path(folder_).filename().string() + "\ncalls:\n");
  }
  // Numbers go on after the highest one in calls/.
  for (const auto& entry : fs::directory_iterator(fs::path(folder_) / "calls", ec)) {
    // A directory comes in no fixed order, so the highest number is kept as it goes:
    // "0012-demo.add.call.xml" makes next_ at least 13. Names that do not begin with a digit do
    // not count.
    const std::string name = entry.path().filename().string();
    int n = 0;
    std::size_t i = 0;
    // The bound is tested before each step, so n is at most 99999999 going in and 999999999 coming
    // out, which fits an int, and so does n + 1.
    while (i < name.size() && name[i] >= '0' && name[i] <= '9' && n < 100000000)
      n = n * 10 + (name[i++] - '0');
    if (i > 0) next_ = std::max(next_, n + 1);
  }
}

std::string TRecordingWriter::Add(std::string_view request, std::string_view reply, int status,
                                  std::string_view content_type) {
  // Nothing is written that the reader would refuse: a folder with one entry it cannot read
  // cannot be served.
  xmlrpc::Message call = xmlrpc::ReadMessage(request);
  if (call.kind != xmlrpc::Message::Kind::Call) throw ERecordingsError("not a methodCall");
  if (call.method_name.empty())
    throw ERecordingsError("a call without a method name is not recorded");
  // The limit ReadFile applies on loading. The reply is checked for size alone, because the reader
  // takes it in as text without parsing it.
  if (request.size() > kMaxFileBytes || reply.size() > kMaxFileBytes)
    throw ERecordingsError("a call or reply larger than " + std::to_string(kMaxFileBytes >> 20) +
                           " MiB is not recorded");
  // Only what differs from a TAnswer's defaults is written. A type such as "text/xml;
  // charset=utf-8" begins with the default and is left out, so it is served as plain text/xml.
  std::string details;
  if (status != 200) details += "    status: " + std::to_string(status) + "\n";
  const std::string type = AsciiLowerCase(content_type);
  if (!type.empty() && type.rfind("text/xml", 0) != 0)
    details += "    content-type: " + Quoted(ContentTypeText(content_type)) + "\n";
  const std::string method = "  - method: " + Quoted(call.method_name) + "\n";
  try {
    // A trial index with this one entry. "result: 0" takes the place of the two files, which do
    // not exist yet, so no file is read. A status such as 99 is refused here, and so is a method
    // name that changes on the way through YAML.
    const TRecordings check =
        ParseRecordings("calls:\n" + method + "    result: 0\n" + details, kIndexName, folder_);
    if (check.rules.size() != 1 || check.rules[0].method != call.method_name)
      throw ERecordingsError("the method name does not read back as it was");
  } catch (const ERecordingsError& e) {
    // Also catches the error raised just above, so both cases get the same opening words.
    throw ERecordingsError(std::string("this call cannot be kept in the index: ") + e.what());
  }

  // Held until the index entry is written, so that two threads cannot take the same number and
  // entries follow each other in the order of their numbers. The checks above touch nothing shared
  // that changes.
  std::lock_guard lock(mutex_);
  char number[16];
  // Four digits at least, more when needed: 12 gives 0012 and 12345 stays as it is. A number is
  // used up even if the writing then fails.
  std::snprintf(number, sizeof number, "%04d", next_++);
  const std::string stem = "calls/" + std::string(number) + "-" + FileNamePart(call.method_name);
  const std::string request_file = stem + ".call.xml", reply_file = stem + ".reply.xml";
  // The texts go first and the entry last, so a failure in either file leaves the index without a
  // line pointing to it. The names can stand unquoted in the entry, as FileNamePart keeps only
  // letters, digits, ".", "-" and "_".
  WriteNewFile(fs::path(folder_) / request_file, request);
  WriteNewFile(fs::path(folder_) / reply_file, reply);
  AppendToFile(fs::path(folder_) / kIndexName, method + "    request: " + request_file +
                                                   "\n    reply: " + reply_file + "\n" + details);
  return request_file;
}

}  // namespace brevandt::mock

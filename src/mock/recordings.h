#pragma once
// Recordings and rules of the mock server, in one plain format a person reads and edits.
//
// A recordings folder holds an index, "recordings.yaml", and the texts of the calls in
// "calls/": each recorded call is a request file and a reply file, XML-RPC as it went over
// the wire, so that a diff of a folder in version control shows what changed. The index
// lists the calls in order, and may hold rules written by hand beside them:
//
//   misbehave: {delay: 200}                # for every answer (optional)
//   calls:
//     - method: demo.add
//       request: calls/0001-demo.add.call.xml    # its params are what a call must carry
//       reply: calls/0001-demo.add.reply.xml     # served as it stands
//     - method: demo.echo
//       params: ["hello"]                  # a match written by hand (values as JSON)
//       result: "hello"                    # or   fault: {code: 4, string: "Too many"}
//     - method: jobs.next                  # no params: any call of the method
//       answers:                           # first call, second call, ...; the last repeats
//         - result: 1
//         - fault: {code: 1, string: empty}
//     - method: slow.call
//       result: true
//       misbehave: {delay: 3000, trickle: {bytes: 10, every: 100}}
//
// A rules file is the same index alone, whatever its name, its files found beside it.
// Files named in an index must lie inside its folder: no absolute path, no "..".
// Credentials are never written: a recording holds the request and reply bodies, and of
// the headers only the reply's status and content type.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/errors.h"
#include "xmlrpc/value.h"

namespace brevandt::mock {

// A folder or rules file that cannot be used; the message names the file and the line.
class ERecordingsError : public Exception {
 public:
  using Exception::Exception;
};

inline constexpr const char* kIndexName = "recordings.yaml";

// The ways an answer can go wrong on purpose. Unset fields leave the answer as it is.
struct TMisbehaviour {
  std::optional<std::chrono::milliseconds> delay;          // before the first byte
  std::optional<std::size_t> trickle_bytes;                // so many bytes at a time...
  std::optional<std::chrono::milliseconds> trickle_every;  // ...with this pause between
  std::optional<std::uint64_t> close_after;                // closes after so many bytes of the body
  std::optional<int> status;                               // an HTTP error status
  std::optional<bool> html;                                // an HTML error page instead of XML
  std::optional<std::uint64_t> size;                       // a reply of at least so many bytes
  std::optional<bool> invalid_xml;                         // the reply cut off in the middle

  // This one, with what `over` sets taking its place.
  TMisbehaviour With(const TMisbehaviour& over) const;
};

// One answer of a rule.
struct TAnswer {
  enum class Kind { Reply, Result, Fault };
  Kind kind = Kind::Result;
  std::string reply_text;  // Reply: the methodResponse as recorded
  std::string reply_file;  // Reply: the file it was read from
  int status = 200;        // Reply: the recorded HTTP status
  std::string content_type = "text/xml";
  xmlrpc::Value result;  // Result
  std::int32_t fault_code = 0;
  std::string fault_string;
  TMisbehaviour misbehave;
};

struct TRule {
  std::string method;
  // The params a call must carry (compared as values); none: any.
  std::optional<std::vector<xmlrpc::Value>> params;
  std::string request_file;      // where the params were read from, when recorded
  std::vector<TAnswer> answers;  // one, or a sequence whose last repeats
  TMisbehaviour misbehave;
  int line = 0;  // in the index
};

struct TRecordings {
  std::string index;  // the index file read
  TMisbehaviour misbehave;
  std::vector<TRule> rules;
};

// Reads a recordings folder (its recordings.yaml) or a rules file. Raises ERecordingsError.
TRecordings LoadRecordings(const std::string& path);
// Reads an index's text; `index` names it in messages, and files are found in `folder`.
TRecordings ParseRecordings(std::string_view text, const std::string& index,
                            const std::string& folder);

// Two values the same as data: the same type and content (int and i8 of the same number
// count as the same), structs by their member names whatever their order, doubles by value.
bool SameValue(const xmlrpc::Value& a, const xmlrpc::Value& b);
bool SameParams(const std::vector<xmlrpc::Value>& a, const std::vector<xmlrpc::Value>& b);

// Adds recorded calls to a folder: the texts in calls/, an entry at the end of the index
// (created when there is none). Safe to use from several threads.
class TRecordingWriter {
 public:
  // Creates the folder when needed. An index whose last part is not its "calls" list cannot
  // be added to: raises ERecordingsError.
  explicit TRecordingWriter(std::string folder);

  // Stores one exchange; returns the index entry's request file. `request` must be a
  // methodCall text (its method names the files).
  std::string Add(std::string_view request, std::string_view reply, int status = 200,
                  std::string_view content_type = "text/xml");

  const std::string& Folder() const { return folder_; }

 private:
  std::mutex mutex_;
  std::string folder_;
  int next_ = 1;
};

// A method name as it may stand in a file name: letters, digits, ".", "-" and "_", at most
// 60 of them ("call" when nothing is left).
std::string FileNamePart(std::string_view method);

}  // namespace brevandt::mock

#pragma once
// Serving recordings: a call is matched by its method and its params compared as values
// (or, loosely, by its method alone), and answered with what was recorded; a call nothing
// matches is a fault naming the method. system.multicall is answered call by call, and
// system.listMethods, system.methodSignature and system.methodHelp from the recordings.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "demo/server.h"
#include "mock/recordings.h"
#include "xmlrpc/value.h"

namespace brevandt::mock {

// The fault code of a call that no recording matches.
inline constexpr std::int32_t kNoMatchFault = -32601;

// system.multicall answers at most so many calls, with a reply of at most so many bytes
// (the demo server's limit on a request body); beyond either it answers with a fault. A
// small request naming a large recording many times would otherwise build a huge reply.
inline constexpr std::size_t kMaxMulticallCalls = 1000;
inline constexpr std::size_t kMaxMulticallReplyBytes = 16 * 1024 * 1024;

// An answer before it goes out: the body, and how it is to misbehave.
struct TServed {
  int status = 200;
  std::string content_type = "text/xml";
  std::string body;
  TMisbehaviour misbehave;
};

class TReplayer {
 public:
  // `log` gets a line for each call nothing matches.
  TReplayer(TRecordings recordings, bool loose,
            std::function<void(const std::string&)> log = nullptr);

  // Answers a methodCall text. Calls come one at a time (the server's one thread): answers
  // given in turn keep their count here.
  TServed Answer(std::string_view request);

  // Every method the recordings answer, system.* included, sorted.
  std::vector<std::string> MethodNames() const;
  const TRecordings& Recordings() const { return recordings_; }

 private:
  // The answer of one call: its rule's next answer, or null when nothing matches.
  const TAnswer* Match(const std::string& method, const std::vector<xmlrpc::Value>& params,
                       const TRule** rule);
  TServed Unmatched(const std::string& method, const std::vector<xmlrpc::Value>& params);
  TServed Multicall(const std::vector<xmlrpc::Value>& params);
  xmlrpc::Value Signatures(const std::string& method) const;
  std::string Help(const std::string& method) const;

  TRecordings recordings_;
  bool loose_;
  std::function<void(const std::string&)> log_;
  std::vector<std::size_t> used_;  // answers given, for each rule
};

// The reply the server sends for an answer: the misbehaviour applied (status, an HTML page,
// padding past a size, the text cut off, delay, trickle, close).
demo::TReply MakeReply(TServed served);

// The page "GET" shows: what is served, from where.
std::string MockPage(const TReplayer& replayer);

}  // namespace brevandt::mock

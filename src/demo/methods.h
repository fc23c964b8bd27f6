#pragma once
// The demo server's methods: what a methodCall text is answered with.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "demo/value.h"

namespace brevandt::demo {

// A reply body handed out piece by piece, so that a large reply never has to be held whole.
// Its length is known before the first piece.
class TBodySource {
 public:
  virtual ~TBodySource() = default;
  virtual std::uint64_t Length() const = 0;
  // Appends the next piece to `out`; false when all was given.
  virtual bool Next(std::string& out) = 0;
};

std::unique_ptr<TBodySource> TextBody(std::string text);

// Everything a body source yields, joined.
std::string ReadAll(TBodySource& body);

struct TCallReply {
  std::unique_ptr<TBodySource> body;  // the methodResponse text
  // How long to wait before sending it (demo.sleep).
  std::chrono::seconds delay{0};
};

// Answers a methodCall text. Never raises: a request that cannot be read, an unknown method,
// wrong parameters and failures inside a method all become fault replies.
TCallReply AnswerCall(std::string_view request);

struct TMethodInfo {
  std::string name;
  std::string help;
  std::vector<std::string> signature;  // the return type, then the parameter types
};

// Every method the server offers, sorted by name.
const std::vector<TMethodInfo>& Methods();

// methodResponse texts as the server writes them.
std::string ResultResponse(const TValue& value);
std::string FaultResponse(std::int32_t code, std::string_view text);

// The page served for "GET /": the methods with their help texts and signatures.
std::string HelpPage(int port);

inline constexpr std::int32_t kMaxRecords = 1000000;
inline constexpr std::int32_t kMaxSleepSeconds = 120;
inline constexpr const char* kUnicodeText = "Grüße — Ελληνικά — 日本語 — 😀";  // UTF-8

}  // namespace brevandt::demo

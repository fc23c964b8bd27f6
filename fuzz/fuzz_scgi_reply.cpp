// The reading of an SCGI server's answer: CGI headers (with or without a Status line, or an
// HTTP status line from a server that sends one) and the body, handed to the reply reader in
// pieces whose size the first byte picks. The request head SCGI writes is built from the same
// bytes too, and must stay a netstring that reads back to what went in.
#include <algorithm>
#include <string>

#include "fuzz_common.h"
#include "http/reply_reader.h"
#include "http/scgi.h"
#include "util/errors.h"

using namespace brevandt;

namespace {

// Reads the netstring back: its declared length must be what follows, then ",".
void CheckNetstring(const std::string& head, std::size_t variables) {
  const std::size_t colon = head.find(':');
  FUZZ_CHECK(colon != std::string::npos && colon > 0);
  const std::size_t length = std::stoul(head.substr(0, colon));
  FUZZ_CHECK(head.size() == colon + 1 + length + 1 && head.back() == ',');
  std::size_t nuls = 0;
  for (std::size_t i = colon + 1; i < head.size() - 1; ++i) nuls += head[i] == '\0';
  FUZZ_CHECK(nuls == 2 * variables);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = brevandt::fuzz::Bytes(data, size);
  constexpr std::uint64_t kMaxBody = 1u << 20;
  const std::size_t piece = size > 0 ? 1 + data[0] % 64 * 97 : 1;

  THttpEvents events;
  TMemoryByteSource source(bytes, piece);
  TReplyReader reader(source, events);
  reader.SetMaxBodySize(kMaxBody);
  try {
    const THttpReply reply = reader.ReadCgiReply();
    FUZZ_CHECK(reply.StatusLine.size() <= TReplyReader::kMaxLineLength + 8);
    FUZZ_CHECK(reply.Headers.size() <= TReplyReader::kMaxHeaderLines);
    FUZZ_CHECK(!reader.NothingReceived());
    std::string body;
    reader.ReadBody(reply, &body);
    FUZZ_CHECK(body.size() <= size && body.size() <= kMaxBody);
  } catch (const brevandt::Exception&) {
  }

  // A netstring of as many variables as went in, or none at all when a value holds a control
  // character (a NUL would end a variable early and start one of the sender's choosing).
  const std::string text(bytes);
  const bool controls = std::any_of(text.begin(), text.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
  });
  TScgiRequest request;
  request.request_uri = text;
  request.server_name = text.substr(0, 64);
  request.content_length = size;
  request.headers = {{"X-" + text.substr(0, 16), text}};
  try {
    CheckNetstring(ScgiRequestHead(request), 11);
    FUZZ_CHECK(!controls);
  } catch (const brevandt::Exception&) {
    FUZZ_CHECK(controls);
  }
  return 0;
}

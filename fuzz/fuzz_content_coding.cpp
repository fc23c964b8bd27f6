// Compressed reply bodies: the first byte picks the content coding (gzip, x-gzip, deflate),
// the rest is the body as a server would send it. Decoding either succeeds within the limit
// or fails with a message; what zlib itself compresses always comes back unchanged.
#include <zlib.h>

#include <string>

#include "fuzz_common.h"
#include "http/content_coding.h"
#include "util/errors.h"

using namespace brevandt;

namespace {

constexpr std::uint64_t kMax = 1u << 16;  // small, so that a run stays fast

std::string Pack(std::string_view bytes, int bits) {
  z_stream z{};
  if (deflateInit2(&z, 6, Z_DEFLATED, bits, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  std::string out(deflateBound(&z, bytes.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const char* const kCodings[] = {"gzip", "x-gzip", "deflate"};
  const char* coding = kCodings[data[0] % 3];
  const std::string_view body = brevandt::fuzz::Bytes(data + 1, size - 1);
  try {
    const std::string decoded = DecodeContent(coding, body, kMax);
    FUZZ_CHECK(decoded.size() <= kMax);
  } catch (const brevandt::Exception&) {
  }
  // What zlib packs comes back as it was, in each of the three forms a server may send.
  for (int bits : {31, 15, -15}) {
    const std::string packed = Pack(body, bits);
    const std::string back = DecodeContent(bits == 31 ? "gzip" : "deflate", packed, kMax);
    FUZZ_CHECK(back == body);
  }
  return 0;
}

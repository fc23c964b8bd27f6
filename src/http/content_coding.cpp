#include "http/content_coding.h"

#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "util/errors.h"
#include "util/text.h"

namespace brevandt {

namespace {

enum class Format { Gzip, Zlib, Raw };

struct Inflater {
  z_stream z{};
  bool ready = false;
  explicit Inflater(Format format) {
    const int bits = format == Format::Gzip ? 15 + 16 : format == Format::Zlib ? 15 : -15;
    ready = inflateInit2(&z, bits) == Z_OK;
  }
  ~Inflater() {
    if (ready) inflateEnd(&z);
  }
};

[[noreturn]] void FailDecode(std::string_view coding, const std::string& reason) {
  throw Exception("Cannot decode the reply's " + std::string(coding) + " body (" + reason + ")");
}

// The decoded text, gathered in blocks of fixed size: growing one string by doubling its
// capacity would hold up to twice the limit before a body running past it is refused.
class TBlocks {
 public:
  static constexpr std::size_t kBlock = 1024 * 1024;

  // Room for at most `wanted` more bytes, at least one.
  char* Room(std::size_t wanted, std::size_t& room) {
    if (blocks_.empty() || blocks_.back().size() == used_) {
      // The first block is no larger than the first piece needs: small replies stay small.
      blocks_.emplace_back(blocks_.empty() ? std::min(wanted, kBlock) : kBlock, '\0');
      used_ = 0;
    }
    room = std::min(wanted, blocks_.back().size() - used_);
    return blocks_.back().data() + used_;
  }
  void Took(std::size_t n) {
    used_ += n;
    total_ += n;
  }
  std::size_t Size() const { return total_; }
  void Clear() {
    blocks_.clear();
    used_ = total_ = 0;
  }
  // The whole text; each block is let go once copied.
  std::string Join() {
    std::string out;
    if (blocks_.size() == 1) {
      out = std::move(blocks_.front());
      out.resize(used_);
    } else {
      out.reserve(total_);
      for (std::size_t i = 0; i < blocks_.size(); ++i) {
        out.append(blocks_[i], 0, i + 1 == blocks_.size() ? used_ : blocks_[i].size());
        std::string().swap(blocks_[i]);
      }
    }
    Clear();
    return out;
  }

 private:
  std::vector<std::string> blocks_;
  std::size_t used_ = 0;
  std::size_t total_ = 0;
};

// Inflates `body` in `format`; false (and nothing thrown) when `lenient` and the data is not
// in that format at all.
bool Inflate(std::string_view coding, Format format, std::string_view body, std::uint64_t max_size,
             std::string& out, bool lenient) {
  Inflater inflater(format);
  if (!inflater.ready) FailDecode(coding, "out of memory");
  z_stream& z = inflater.z;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
  z.avail_in = static_cast<uInt>(std::min<std::size_t>(body.size(), UINT32_MAX));
  std::size_t fed = z.avail_in;
  constexpr std::size_t kStep = 256 * 1024;
  TBlocks decoded;
  for (;;) {
    if (z.avail_in == 0 && fed < body.size()) {
      const std::size_t more = std::min<std::size_t>(body.size() - fed, UINT32_MAX);
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data() + fed));
      z.avail_in = static_cast<uInt>(more);
      fed += more;
    }
    // One byte beyond the limit is room enough to tell that the body runs past it.
    const std::uint64_t left = max_size - decoded.Size();
    std::size_t room = left >= kStep ? kStep : static_cast<std::size_t>(left) + 1;
    z.next_out = reinterpret_cast<Bytef*>(decoded.Room(room, room));
    z.avail_out = static_cast<uInt>(room);
    const int rc = inflate(&z, Z_NO_FLUSH);
    decoded.Took(room - z.avail_out);
    if (decoded.Size() > max_size)
      throw Exception("Reply body exceeds the limit of " + std::to_string(max_size) + " bytes");
    if (rc == Z_STREAM_END) {
      // A gzip body may hold further members; anything else after the end is ignored.
      if (format == Format::Gzip && z.avail_in >= 2 && z.next_in[0] == 0x1F &&
          z.next_in[1] == 0x8B) {
        inflateReset(&z);
        continue;
      }
      out = decoded.Join();
      return true;
    }
    if (rc == Z_DATA_ERROR || rc == Z_NEED_DICT) {
      if (lenient && z.total_out == 0) return false;
      FailDecode(coding, z.msg ? z.msg : "invalid data");
    }
    if (rc == Z_MEM_ERROR) FailDecode(coding, "out of memory");
    if (rc == Z_BUF_ERROR && z.avail_in == 0 && fed == body.size())
      FailDecode(coding, "the data ends too soon");
  }
}

}  // namespace

bool IsDecodableCoding(std::string_view coding) {
  coding = TrimBlanks(coding);
  return SameText(coding, "gzip") || SameText(coding, "x-gzip") || SameText(coding, "deflate");
}

std::string DecodeContent(std::string_view coding, std::string_view body, std::uint64_t max_size) {
  const std::string_view name = TrimBlanks(coding);
  std::string out;
  if (body.empty()) return out;
  if (SameText(name, "gzip") || SameText(name, "x-gzip")) {
    Inflate(name, Format::Gzip, body, max_size, out, false);
  } else if (SameText(name, "deflate")) {
    if (!Inflate(name, Format::Zlib, body, max_size, out, true))
      Inflate(name, Format::Raw, body, max_size, out, false);
  } else {
    out.assign(body);
  }
  return out;
}

}  // namespace brevandt

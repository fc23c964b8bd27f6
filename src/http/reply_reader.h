#pragma once
// Reading an HTTP reply from a stream of bytes: the status line, the header lines and the
// body, with the limits that keep a hostile server from holding unbounded memory.
//
// - Lines end at LF, a CR before it dropped; at most kMaxLineLength characters ("Max line
//   length exceeded."). Empty lines before a status line are skipped.
// - The status code is the second blank-separated field of the status line, -1 when it is
//   not an integer. Replies with status 100 are skipped. A close after the status line ends
//   the headers; a close before one fails with "Connection Closed Gracefully.".
// - Header lines up to the empty line, at most kMaxHeaderLines of them; a line beginning
//   with a blank continues the previous value; a line without ":" is ignored.
// - The body: nothing for status 204; chunk by chunk when Transfer-Encoding holds "chunked"
//   (status text "Chunk Started", each chunk a transfer of its own); exactly Content-Length
//   bytes when that is a decimal number (a close ends it early, without error); else up to
//   the close. A body larger than the limit fails ("Reply body exceeds the limit of N bytes").
// - Progress: one OnWork for the bytes that came with the headers, then one per full piece
//   of kWorkPieceSize bytes; the last piece of a body of known length is reported too.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/events.h"

namespace brevandt {

// Where a reply's bytes come from.
class TByteSource {
 public:
  virtual ~TByteSource() = default;
  // Reads at least one byte and at most `size` into `data`; 0 at the end of the stream.
  // Throws brevandt::Exception on a failure.
  virtual std::size_t ReadSome(char* data, std::size_t size) = 0;
};

// A byte source over bytes in memory, handing out at most `piece` bytes per read.
class TMemoryByteSource : public TByteSource {
 public:
  explicit TMemoryByteSource(std::string_view bytes, std::size_t piece = SIZE_MAX)
      : bytes_(bytes), piece_(piece == 0 ? 1 : piece) {}
  std::size_t ReadSome(char* data, std::size_t size) override;

 private:
  std::string_view bytes_;
  std::size_t piece_;
};

struct THttpReply {
  std::string StatusLine;
  int Code = -1;
  std::vector<std::pair<std::string, std::string>> Headers;

  // The first header of that name (compared without regard to case); null when none.
  const std::string* Find(std::string_view name) const;
  // Its value, empty when there is none.
  std::string_view Value(std::string_view name) const;
};

class TReplyReader {
 public:
  // Events go to `events`, which must outlive the reader.
  TReplyReader(TByteSource& source, const THttpEvents& events);

  // Largest body accepted.
  void SetMaxBodySize(std::uint64_t bytes) { max_body_ = bytes; }
  // Where a body read with a null `out` goes, piece by piece as it comes (instead of being
  // thrown away).
  void SetBodySink(std::function<void(std::string_view)> sink) { sink_ = std::move(sink); }

  // The status line and headers of the next reply other than a 100 reply.
  THttpReply ReadReply();
  // The headers of a CGI reply (SCGI's answer): its status comes from a "Status:" header
  // ("Status: 404 Not Found" becomes the status line), 200 without one. An answer that
  // begins with an HTTP status line is read as ReadReply reads it.
  THttpReply ReadCgiReply();
  // True while not one byte has come from the source.
  bool NothingReceived() const { return !received_; }
  // After ReadBody: the bytes of a body read by its Content-Length or to the close, and the
  // length it announced when fewer came (the server closed early); 0 when all came.
  std::uint64_t BodySize() const { return body_size_; }
  std::uint64_t CutShortOf() const { return announced_; }
  // The body of `reply`, appended to `out`; read and thrown away when `out` is null.
  void ReadBody(const THttpReply& reply, std::string* out);

  // A status or header line may hold at most this many characters.
  static constexpr std::size_t kMaxLineLength = 16384;
  // A reply may carry at most this many header lines.
  static constexpr std::size_t kMaxHeaderLines = 10000;
  // Progress is reported per piece of at most this many bytes.
  static constexpr std::size_t kWorkPieceSize = 32768;
  // Size of one read from the source for lines and bodies thrown away.
  static constexpr std::size_t kReadBlockSize = 256 * 1024;
  // A body kept grows by at most this many bytes per read from the source.
  static constexpr std::size_t kBodyGrowth = 1024 * 1024;

 private:
  bool Fill();
  bool ReadLine(std::string& line);
  void ReadHeaders(THttpReply& reply);
  std::uint64_t ReadTransfer(std::optional<std::uint64_t> length, std::string* out,
                             std::uint64_t& body_size);
  void ReadChunked(std::string* out, std::uint64_t& body_size);

  TByteSource& source_;
  const THttpEvents& events_;
  std::uint64_t max_body_ = UINT64_MAX;
  // Bytes read but not yet taken.
  std::string in_;
  std::size_t in_pos_ = 0;
  std::unique_ptr<char[]> read_block_;
  bool received_ = false;
  std::function<void(std::string_view)> sink_;
  std::uint64_t body_size_ = 0;
  std::uint64_t announced_ = 0;
};

// The status code of a status line: its second blank-separated field, -1 when that is not
// an integer.
int StatusCodeOf(std::string_view status_line);

}  // namespace brevandt

#include "http/reply_reader.h"

#include <sys/mman.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "util/errors.h"
#include "util/text.h"

namespace brevandt {

namespace {

[[noreturn]] void Fail(const std::string& message) {
  throw Exception(message);
}

[[noreturn]] void FailBodyLimit(std::uint64_t limit) {
  Fail("Reply body exceeds the limit of " + std::to_string(limit) + " bytes");
}

[[noreturn]] void FailHeaderLimit() {
  Fail("Reply header exceeds the limit of " + std::to_string(TReplyReader::kMaxHeaderLines) +
       " lines");
}

// A reply of many megabytes lands in fresh memory, and touching fresh memory page by page
// costs more than receiving it. Asking for huge pages over the reserved body (where the
// system offers them) cuts the page faults by a factor of 512.
void AdviseHugePages(std::string& buffer) {
  constexpr std::uintptr_t kHuge = 2u << 20;
  if (buffer.capacity() < 4 * kHuge) return;
  auto begin = reinterpret_cast<std::uintptr_t>(buffer.data());
  auto end = begin + buffer.capacity();
  std::uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1);
  std::uintptr_t last = end & ~(kHuge - 1);
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace

std::size_t TMemoryByteSource::ReadSome(char* data, std::size_t size) {
  std::size_t n = std::min({size, piece_, bytes_.size()});
  std::memcpy(data, bytes_.data(), n);
  bytes_.remove_prefix(n);
  return n;
}

const std::string* THttpReply::Find(std::string_view name) const {
  for (const auto& [n, v] : Headers)
    if (SameText(n, name)) return &v;
  return nullptr;
}

std::string_view THttpReply::Value(std::string_view name) const {
  const std::string* v = Find(name);
  return v ? std::string_view(*v) : std::string_view();
}

int StatusCodeOf(std::string_view status_line) {
  std::size_t i = 0;
  auto skip_blanks = [&] {
    while (i < status_line.size() && status_line[i] == ' ') ++i;
  };
  skip_blanks();
  while (i < status_line.size() && status_line[i] != ' ') ++i;
  skip_blanks();
  std::size_t start = i;
  while (i < status_line.size() && status_line[i] != ' ') ++i;
  std::string_view field = status_line.substr(start, i - start);
  if (field.empty() || field.size() > 9) return -1;
  int code = 0;
  for (char c : field) {
    if (c < '0' || c > '9') return -1;
    code = code * 10 + (c - '0');
  }
  return code;
}

TReplyReader::TReplyReader(TByteSource& source, const THttpEvents& events)
    : source_(source),
      events_(events),
      read_block_(std::make_unique_for_overwrite<char[]>(kReadBlockSize)) {}

// Appends the next bytes of the source to the unread input; false at its end.
bool TReplyReader::Fill() {
  if (in_pos_ == in_.size()) {
    in_.clear();
    in_pos_ = 0;
  } else if (in_pos_ >= kReadBlockSize) {
    in_.erase(0, in_pos_);
    in_pos_ = 0;
  }
  std::size_t n = source_.ReadSome(read_block_.get(), kReadBlockSize);
  if (n == 0) return false;
  received_ = true;
  in_.append(read_block_.get(), n);
  return true;
}

// The next line without its CR LF (a lone LF ends a line too). At the end of the source
// the unterminated rest is the last line; false when nothing is left.
bool TReplyReader::ReadLine(std::string& line) {
  std::size_t scanned = 0;
  for (;;) {
    std::size_t nl = in_.find('\n', in_pos_ + scanned);
    if (nl != std::string::npos) {
      std::size_t end = nl;
      if (end > in_pos_ && in_[end - 1] == '\r') --end;
      if (end - in_pos_ > kMaxLineLength) Fail("Max line length exceeded.");
      line.assign(in_, in_pos_, end - in_pos_);
      in_pos_ = nl + 1;
      return true;
    }
    scanned = in_.size() - in_pos_;
    // One character more than the limit may be the CR of a CR LF still to come.
    if (scanned > kMaxLineLength + 1) Fail("Max line length exceeded.");
    if (!Fill()) {
      if (in_pos_ == in_.size()) return false;
      std::size_t end = in_.size();
      if (in_[end - 1] == '\r') --end;
      if (end - in_pos_ > kMaxLineLength) Fail("Max line length exceeded.");
      line.assign(in_, in_pos_, end - in_pos_);
      in_pos_ = in_.size();
      return true;
    }
  }
}

// Header lines up to the empty line or the end of the source.
void TReplyReader::ReadHeaders(THttpReply& reply) {
  std::string line;
  std::size_t count = 0;
  while (ReadLine(line)) {
    if (line.empty()) return;
    if (++count > kMaxHeaderLines) FailHeaderLimit();
    if ((line[0] == ' ' || line[0] == '\t') && !reply.Headers.empty()) {
      std::string& value = reply.Headers.back().second;
      value += ' ';
      value += Trim(line);
      continue;
    }
    std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    reply.Headers.emplace_back(std::string(Trim(std::string_view(line).substr(0, colon))),
                               std::string(Trim(std::string_view(line).substr(colon + 1))));
  }
}

THttpReply TReplyReader::ReadReply() {
  THttpReply reply;
  std::string line;
  for (;;) {
    std::size_t blank_lines = 0;
    for (;;) {
      if (!ReadLine(line)) Fail("Connection Closed Gracefully.");
      if (!line.empty()) break;
      if (++blank_lines > kMaxHeaderLines) FailHeaderLimit();
    }
    reply.StatusLine = line;
    reply.Code = StatusCodeOf(line);
    reply.Headers.clear();
    ReadHeaders(reply);
    if (reply.Code != 100) return reply;
  }
}

THttpReply TReplyReader::ReadCgiReply() {
  constexpr std::string_view kHttp = "HTTP/";
  while (in_.size() - in_pos_ < kHttp.size() &&
         std::string_view(in_).substr(in_pos_) == kHttp.substr(0, in_.size() - in_pos_)) {
    if (!Fill()) break;
  }
  if (std::string_view(in_).substr(in_pos_).starts_with(kHttp)) return ReadReply();
  if (in_pos_ == in_.size() && !Fill()) Fail("Connection Closed Gracefully.");
  THttpReply reply;
  ReadHeaders(reply);
  if (const std::string* status = reply.Find("Status")) {
    reply.StatusLine = "Status: " + *status;
    reply.Code = StatusCodeOf(reply.StatusLine);
  } else {
    reply.StatusLine = "Status: 200 OK";
    reply.Code = 200;
  }
  return reply;
}

// One transfer: `length` bytes, or up to the end of the source when length is none. The
// bytes are appended to `out`, or thrown away when it is null. Returns the bytes moved.
std::uint64_t TReplyReader::ReadTransfer(std::optional<std::uint64_t> length, std::string* out,
                                         std::uint64_t& body_size) {
  events_.WorkBegin(TWorkMode::wmRead, length.value_or(0));
  std::uint64_t moved = 0;
  std::uint64_t reported = 0;
  auto count = [&](std::size_t n) {
    if (n > max_body_ - body_size) FailBodyLimit(max_body_);
    body_size += n;
    moved += n;
  };

  // The bytes that came with the headers (or with the previous piece of a chunked body).
  std::size_t buffered = in_.size() - in_pos_;
  std::size_t first =
      length ? static_cast<std::size_t>(std::min<std::uint64_t>(buffered, *length)) : buffered;
  if (first > 0) {
    count(first);
    if (out)
      out->append(in_, in_pos_, first);
    else if (sink_)
      sink_(std::string_view(in_).substr(in_pos_, first));
    in_pos_ += first;
    reported = moved;
    events_.Work(TWorkMode::wmRead, moved);
  }

  // Then pieces of kWorkPieceSize, each reported once it has fully arrived. The source
  // reads straight into the reply text, which grows by at most kBodyGrowth at a time (a
  // large body that arrives slowly is never waited for behind filling its whole length);
  // its unfilled tail is cut off at the end.
  std::size_t filled = out ? out->size() : 0;
  std::uint64_t mark = moved + kWorkPieceSize;
  while (!length || moved < *length) {
    std::size_t want = kReadBlockSize;
    if (length) {
      std::uint64_t rest = *length - moved;
      want = out ? static_cast<std::size_t>(std::min<std::uint64_t>(rest, kBodyGrowth))
                 : static_cast<std::size_t>(std::min<std::uint64_t>(want, rest));
    }
    char* into = read_block_.get();
    if (out) {
      if (out->size() == filled) out->resize(filled + want);
      want = std::min(want, out->size() - filled);
      into = out->data() + filled;
    }
    std::size_t n = source_.ReadSome(into, want);
    if (n == 0) break;
    count(n);
    if (!out && sink_) sink_(std::string_view(into, n));
    filled += n;
    while (mark <= moved) {
      events_.Work(TWorkMode::wmRead, mark);
      reported = mark;
      mark += kWorkPieceSize;
    }
  }
  if (out) out->resize(filled);
  // The last piece of a body of known length is complete even when shorter than a piece.
  if (length && moved == *length && reported < moved) events_.Work(TWorkMode::wmRead, moved);
  events_.WorkEnd(TWorkMode::wmRead);
  return moved;
}

void TReplyReader::ReadChunked(std::string* out, std::uint64_t& body_size) {
  events_.Status(TStatus::hsStatusText, "Chunk Started");
  std::string line;
  for (;;) {
    if (!ReadLine(line)) return;  // the source ended: so does the body
    std::string_view size_text = Trim(std::string_view(line).substr(0, line.find(';')));
    if (size_text.empty() || size_text.size() > 16) Fail("Invalid chunk size in reply: " + line);
    std::uint64_t size = 0;
    for (char c : size_text) {
      int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
              : (c >= 'a' && c <= 'f')                    ? c - 'a' + 10
              : (c >= 'A' && c <= 'F')                    ? c - 'A' + 10
                                                          : -1;
      if (d < 0) Fail("Invalid chunk size in reply: " + line);
      size = size * 16 + static_cast<std::uint64_t>(d);
    }
    if (size == 0) {
      // Trailer lines up to the empty line.
      std::size_t count = 0;
      while (ReadLine(line) && !line.empty())
        if (++count > kMaxHeaderLines) FailHeaderLimit();
      return;
    }
    if (size > max_body_ - body_size) FailBodyLimit(max_body_);
    if (out) out->reserve(out->size() + static_cast<std::size_t>(size));
    if (ReadTransfer(size, out, body_size) < size) return;
    if (!ReadLine(line)) return;  // the CR LF that ends the chunk's data
  }
}

void TReplyReader::ReadBody(const THttpReply& reply, std::string* out) {
  std::uint64_t body_size = 0;
  if (reply.Code == 204) return;
  if (ContainsText(reply.Value("Transfer-Encoding"), "chunked")) {
    ReadChunked(out, body_size);
    body_size_ = body_size;
    return;
  }
  if (const std::string* cl = reply.Find("Content-Length")) {
    std::string_view text = Trim(*cl);
    bool valid = !text.empty() &&
                 std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (valid) {
      std::uint64_t length = 0;
      for (char c : text) {
        if (length > max_body_ || length > (UINT64_MAX - 9) / 10) FailBodyLimit(max_body_);
        length = length * 10 + static_cast<std::uint64_t>(c - '0');
      }
      if (length == 0) return;
      if (length > max_body_) FailBodyLimit(max_body_);
      if (out) {
        out->reserve(static_cast<std::size_t>(length));
        AdviseHugePages(*out);
      }
      body_size_ = ReadTransfer(length, out, body_size);
      // A close before the announced length ends the body without an error; it is noted.
      if (body_size_ < length) announced_ = length;
      return;
    }
  }
  body_size_ = ReadTransfer(std::nullopt, out, body_size);
}

}  // namespace brevandt

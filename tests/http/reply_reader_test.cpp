// Replies read from bytes in memory: status lines, headers, bodies, limits and the transfer
// events, without a socket.
#include "http/reply_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "util/errors.h"

namespace brevandt {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// What reading one reply gave: its status line and body, or the failure's message; and
// the events it raised, one text each.
struct Read {
  // Copied before the body is read, as are the code and the headers, so these three survive a
  // failure in the body.
  std::string status_line;
  int code = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Empty means that reading ended without an Exception; the tests compare with "" to assert
  // success.
  std::string error;
  // Kept in the order raised. Events that came before a failure stay in the list.
  std::vector<std::string> events;
};

// Runs one reply through a fresh reader. piece caps how many bytes the source hands out per read,
// so a small value splits lines and bodies across reads. The defaults give everything at once,
// with no practical body limit and the body kept.
Read ReadAll(std::string_view bytes, std::size_t piece = SIZE_MAX,
             std::uint64_t max_body = UINT64_MAX, bool keep_body = true) {
  Read r;
  THttpEvents events;
  events.OnStatus = [&](TStatus, const std::string& text) { r.events.push_back(text); };
  events.OnWorkBegin = [&](TWorkMode, std::int64_t max) {
    r.events.push_back("WorkBegin " + std::to_string(max));
  };
  events.OnWork = [&](TWorkMode, std::int64_t n) {
    r.events.push_back("Work " + std::to_string(n));
  };
  events.OnWorkEnd = [&](TWorkMode) { r.events.push_back("WorkEnd"); };
  TMemoryByteSource source(bytes, piece);
  TReplyReader reader(source, events);
  reader.SetMaxBodySize(max_body);
  // Only Exception becomes a result. Anything else thrown escapes and fails the calling test.
  try {
    THttpReply reply = reader.ReadReply();
    r.status_line = reply.StatusLine;
    r.code = reply.Code;
    r.headers = reply.Headers;
    // With keep_body false the reader gets a null target and r.body stays empty, yet the body is
    // still read and its limit still applies, as the BodyLimit test checks.
    reader.ReadBody(reply, keep_body ? &r.body : nullptr);
  } catch (const Exception& e) {
    r.error = e.what();
  }
  return r;
}

TEST(ReplyReader, Bodies) {
  // Pairs of raw reply and expected body. Interim 100 replies are skipped along with their
  // headers, chunked coding wins over Content-Length, and chunk sizes are hexadecimal: "a"
  // announces the ten bytes 0123456789. The case with a zero byte passes explicit lengths (15 + 4
  // + 4 = 23), since a plain literal would end at that byte.
  const std::pair<std::string, std::string> cases[] = {
      {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", "ok"},
      {"HTTP/1.1 100 Continue\r\nX: y\r\n\r\nHTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 "
       "OK\r\n\r\nok",
       "ok"},
      {"HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\nignored", ""},
      {"HTTP/1.0 204 No Content\r\nContent-Length: 5\r\n\r\n", ""},
      {"HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nabc", "abc"},  // early close ends the body
      {"HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nabcdef", "abc"},
      {"HTTP/1.0 200 OK\r\nContent-Length: 3x\r\n\r\nabcdef", "abcdef"},  // not a length
      {"HTTP/1.0 200 OK\r\n", ""},  // a close right after the status line ends the headers
      {"HTTP/1.0 200 OK\nContent-Length: 2\n\nok", "ok"},
      {"HTTP/1.0 299 Odd\r\ncontent-length:  2 \r\n\r\nok", "ok"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\na\r\n0123456789\r\n0\r\nT: x\r\n\r\n",
       "0123456789"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: "
       "1\r\n\r\n2\r\nok\r\n0\r\n\r\n",
       "ok"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n", "ok"},  // closed early
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2;name=v\r\nok\r\n0\r\n", "ok"},
      {std::string("HTTP/1.0 200 OK\r\n\r\n\0\xFF\r\n", 23), std::string("\0\xFF\r\n", 4)},
      {"\r\nHTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok", "ok"},
  };
  for (const auto& [reply, body] : cases) {
    SCOPED_TRACE(reply);
    // The outcome must not depend on how reads fall. One byte at a time separates every CR from
    // its LF, and seven puts the breaks at arbitrary places inside lines and bodies.
    for (std::size_t piece : {SIZE_MAX, std::size_t{1}, std::size_t{7}}) {
      Read r = ReadAll(reply, piece);
      EXPECT_EQ(r.error, "");
      EXPECT_EQ(r.body, body) << "piece " << piece;
    }
  }
}

TEST(ReplyReader, StatusLineAndHeaders) {
  Read r = ReadAll(
      "HTTP/1.1  201  Created here\r\nA:1\r\n  folded  \r\n\tagain\r\nno colon\r\n"
      "B :  two words  \r\nC:\r\n\r\n");
  // The status line is kept verbatim, double blanks included, while the code is still found
  // between them.
  EXPECT_EQ(r.status_line, "HTTP/1.1  201  Created here");
  EXPECT_EQ(r.code, 201);
  using H = std::pair<std::string, std::string>;
  // Lines that start with a blank or a tab continue the header before them: "1", "folded" and
  // "again" are trimmed and joined by single blanks. The line without a colon is dropped, and "B
  // :" loses the blank before its colon.
  EXPECT_THAT(r.headers, ElementsAre(H{"A", "1 folded again"}, H{"B", "two words"}, H{"C", ""}));

  // The code is the second blank-separated word, whatever the first one is, so "  X 7 " gives 7.
  // The first case has the letter O in place of zeros; it and the ten-digit number both give -1.
  const std::pair<std::string, int> codes[] = {
      {"HTTP/1.0 2OO OK", -1},         {"HTTP/1.0", -1},      {"HTTP/1.0 1234567890 Big", -1},
      {"<?xml version=\"1.0\"?>", -1}, {"HTTP/1.0 404", 404}, {"  X 7 ", 7}};
  for (const auto& [line, code] : codes) EXPECT_EQ(StatusCodeOf(line), code) << line;
}

TEST(ReplyReader, Failures) {
  // The prefix is 13 characters long, so the line is exactly 16384, the longest accepted. The
  // cases below add a single "y" to cross the limit; the line ending itself does not count.
  const std::string long_status = "HTTP/1.0 500 " + std::string(16384 - 13, 'x');
  std::string many_headers = "HTTP/1.0 200 OK\r\n";
  // 10001 lines, one more than the limit. The case made of 10001 bare line feeds shows that blank
  // lines ahead of the status line count too.
  for (int i = 0; i < 10001; ++i) many_headers += "X: y\r\n";
  const std::pair<std::string, std::string> cases[] = {
      {"", "Connection Closed Gracefully."},
      {"\r\n\r\n", "Connection Closed Gracefully."},
      {"HTTP/1.1 100 Continue\r\n\r\n", "Connection Closed Gracefully."},
      {long_status + "\r\n\r\n", ""},
      {long_status + "\n\n", ""},
      {long_status, ""},  // unterminated at the close
      {long_status + "y\r\n\r\n", "Max line length exceeded."},
      {long_status + "yz", "Max line length exceeded."},
      {long_status + "y", "Max line length exceeded."},
      {"HTTP/1.0 200 OK\r\nX: " + std::string(16382, 'h') + "\r\n\r\n",
       "Max line length exceeded."},
      {many_headers + "\r\n", "Reply header exceeds the limit of 10000 lines"},
      {std::string(10001, '\n'), "Reply header exceeds the limit of 10000 lines"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
       "Invalid chunk size in reply: zz"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n-5\r\n",
       "Invalid chunk size in reply: -5"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n\r\n",
       "Invalid chunk size in reply: "},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n12345678901234567\r\n",
       "Invalid chunk size in reply: 12345678901234567"},
  };
  for (const auto& [reply, message] : cases) {
    // Shortened so that a failing case does not print a line of 16 KB.
    SCOPED_TRACE(reply.substr(0, 60));
    // In pieces of 1000 the longest line takes 17 reads, so its length has to be checked across
    // reads and not within one.
    for (std::size_t piece : {SIZE_MAX, std::size_t{1000}})
      EXPECT_EQ(ReadAll(reply, piece).error, message);
  }
}

TEST(ReplyReader, BodyLimit) {
  // The limit is 10 bytes, so 11 is over and exactly 10 passes. Chunks are added up: 6 fits, 6 + 5
  // does not. Sixteen F digits are a valid chunk size that is over the limit, while the 17 digits
  // in the Failures test are refused as a size.
  const std::pair<std::string, std::string> cases[] = {
      {"HTTP/1.0 200 OK\r\nContent-Length: 11\r\n\r\n01234567890", "over"},
      {"HTTP/1.0 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\n", "over"},
      {"HTTP/1.0 200 OK\r\n\r\n01234567890", "over"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n6\r\n012345\r\n5\r\n67890\r\n0\r\n",
       "over"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nFFFFFFFFFFFFFFFF\r\nx", "over"},
      {"HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\n0123456789", ""},
      {"HTTP/1.0 200 OK\r\n\r\n0123456789", ""},
  };
  for (const auto& [reply, outcome] : cases) {
    SCOPED_TRACE(reply);
    // A body that is thrown away must meet the same limit as one that is kept.
    for (bool keep : {true, false}) {
      const std::string error = ReadAll(reply, SIZE_MAX, 10, keep).error;
      EXPECT_EQ(error, outcome.empty() ? "" : "Reply body exceeds the limit of 10 bytes");
    }
  }
  // Without a limit of its own, a length beyond any count still fails cleanly.
  EXPECT_EQ(ReadAll("HTTP/1.0 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\n").error,
            "Reply body exceeds the limit of 18446744073709551615 bytes");
}

TEST(ReplyReader, TransferEvents) {
  struct Case {
    std::string reply;
    std::size_t piece;
    std::vector<std::string> events;
  };
  // WorkBegin carries the announced length, or 0 when the body runs until the close. Each chunk
  // has its own begin and end with a count that starts afresh, but "Chunk Started" comes once per
  // reply. A 204 raises nothing, and an empty body gets no Work.
  const Case cases[] = {
      {"HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nabc",
       SIZE_MAX,
       {"WorkBegin 3", "Work 3", "WorkEnd"}},
      {"HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\n", SIZE_MAX, {"WorkBegin 3", "WorkEnd"}},
      {"HTTP/1.0 200 OK\r\n\r\nhello", SIZE_MAX, {"WorkBegin 0", "Work 5", "WorkEnd"}},
      {"HTTP/1.0 200 OK\r\n\r\n", SIZE_MAX, {"WorkBegin 0", "WorkEnd"}},
      {"HTTP/1.0 204 No Content\r\n\r\n", SIZE_MAX, {}},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n",
       SIZE_MAX,
       {"Chunk Started", "WorkBegin 3", "Work 3", "WorkEnd", "WorkBegin 2", "Work 2", "WorkEnd"}},
      // The headers arrive alone: nothing came with them, the body's piece is reported whole.
      {"HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nabc", 38, {"WorkBegin 3", "Work 3", "WorkEnd"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    EXPECT_THAT(ReadAll(c.reply, c.piece).events, ElementsAreArray(c.events));
  }
}

// After the bytes that came with the headers, progress goes by full pieces of 32768 bytes,
// however the source hands them out; the last, short piece is reported for a body of known
// length only.
TEST(ReplyReader, ProgressByPieces) {
  // Long enough for several full pieces plus a short one at the end.
  const std::string content(100000, 'p');
  for (bool known : {true, false}) {
    const std::string head =
        known ? "HTTP/1.0 200 OK\r\nContent-Length: 100000\r\n\r\n" : "HTTP/1.0 200 OK\r\n\r\n";
    const std::string reply = head + content;
    for (std::size_t piece : {std::size_t{5000}, std::size_t{40000}}) {
      SCOPED_TRACE(std::to_string(piece) + (known ? " known" : " until close"));
      // The first read holds the head and the start of the body.
      Read r = ReadAll(reply, piece);
      EXPECT_EQ(r.body.size(), content.size());
      std::vector<std::string> works;
      // The blank after "Work" keeps WorkBegin and WorkEnd out.
      for (const std::string& e : r.events)
        if (e.starts_with("Work ")) works.push_back(e);
      // Body bytes that came in the same read as the head. With a known length the head is 43
      // bytes, so a piece of 5000 leaves 4957.
      const std::size_t first = std::min(piece, reply.size()) - head.size();
      std::vector<std::string> expected = {"Work " + std::to_string(first)};
      // Marks count on from the first report, not from zero: 4957, 37725, 70493. The next would be
      // 103261, beyond the body.
      for (std::size_t mark = first + 32768; mark <= content.size(); mark += 32768)
        expected.push_back("Work " + std::to_string(mark));
      // The remainder after 70493 is less than a full piece, so the closing "Work 100000" is
      // expected only when the length was announced. The comparison avoids listing it twice should
      // a mark land exactly on the end.
      if (known && expected.back() != "Work 100000") expected.push_back("Work 100000");
      EXPECT_THAT(works, ElementsAreArray(expected));
    }
  }
}

}  // namespace
}  // namespace brevandt

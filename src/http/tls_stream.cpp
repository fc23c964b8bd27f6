/*
 * Carries TLS over another stream by giving OpenSSL a BIO whose traffic passes through `in_` and
 * `out_`. Reads and writes set `deadline_` and enter OpenSSL, which calls back into TTlsBio to
 * fill `in_` from the stream below or send `out_` to it. A failure below is parked in `pending_`;
 * once OpenSSL has returned, Fail or the constructor turns it into an exception. `pending_` is
 * never cleared, so after such a failure the BIO refuses further traffic. The error queue is
 * emptied before connecting, reading and writing because SSL_get_error consults it.
 */
#include "http/tls_stream.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cstring>

namespace brevandt {

namespace {

// Bytes read from the stream below at a time, and written to it at most in one piece.
constexpr std::size_t kBlockSize = 64 * 1024;

}  // namespace

// The BIO under the session: reads and writes go to the stream below. A failure there (a
// timeout, a cancel, a socket error) is kept and thrown again once OpenSSL has returned,
// never through OpenSSL's own frames.
struct TTlsBio {
  // The BIO holds the stream's bare address, set in the constructor, so a TTlsStream must stay in
  // one place while its session lives.
  static TTlsStream& Of(BIO* bio) { return *static_cast<TTlsStream*>(BIO_get_data(bio)); }

  static int Write(BIO* bio, const char* data, int size) {
    BIO_clear_retry_flags(bio);
    TTlsStream& s = Of(bio);
    if (s.pending_) return -1;
    // Returning `size` means taken into `out_`, not sent. Small pieces collect there until they
    // reach 64 KiB or something calls Flush.
    s.out_.append(data, static_cast<std::size_t>(size));
    if (s.out_.size() >= kBlockSize) {
      try {
        s.Flush();
      } catch (...) {
        s.pending_ = std::current_exception();
        return -1;
      }
    }
    return size;
  }

  static int Read(BIO* bio, char* data, int size) {
    BIO_clear_retry_flags(bio);
    TTlsStream& s = Of(bio);
    if (s.pending_) return -1;
    if (s.in_pos_ == s.in_.size()) {
      if (s.no_wait_) {
        // The retry flag makes this SSL_ERROR_WANT_READ instead of a failure: OpenSSL keeps a
        // half-read record and resumes it on a later call.
        BIO_set_retry_read(bio);
        return -1;
      }
      try {
        // What the session wrote (a handshake message) goes out before its answer is awaited.
        s.Flush();
        // Grown to a full block for the read, then cut to what came: after 5000 bytes in_.size()
        // is 5000, and handing out a 5-byte record header moves in_pos_ to 5.
        s.in_.resize(kBlockSize);
        s.in_pos_ = 0;
        const std::size_t n = s.lower_->ReadSome(s.in_.data(), s.in_.size(), s.deadline_);
        s.in_.resize(n);
        if (n == 0) {
          s.eof_ = true;
          // Makes BIO_CTRL_EOF answer 1, by which OpenSSL can tell the end of the stream from an
          // error.
          BIO_set_flags(bio, BIO_FLAGS_IN_EOF);
          return 0;
        }
      } catch (...) {
        // in_pos_ may now lie past the end, but Read tests pending_ first and does not use it
        // again.
        s.in_.clear();
        s.pending_ = std::current_exception();
        return -1;
      }
    }
    const std::size_t take = std::min(static_cast<std::size_t>(size), s.in_.size() - s.in_pos_);
    std::memcpy(data, s.in_.data() + s.in_pos_, take);
    s.in_pos_ += take;
    return static_cast<int>(take);
  }

  static long Control(BIO* bio, int command, long, void*) {
    switch (command) {
      case BIO_CTRL_FLUSH: {
        TTlsStream& s = Of(bio);
        if (s.pending_) return 0;
        try {
          s.Flush();
        } catch (...) {
          s.pending_ = std::current_exception();
          return 0;
        }
        return 1;
      }
      case BIO_CTRL_EOF:
        return BIO_test_flags(bio, BIO_FLAGS_IN_EOF) != 0 ? 1 : 0;
      default:
        return 0;
    }
  }

  static int Create(BIO* bio) {
    // BIO_read and BIO_write refuse a BIO that is not marked as initialized.
    BIO_set_init(bio, 1);
    return 1;
  }

  static BIO_METHOD* Method() {
    // Built once, on first use, and shared by the sessions that follow; nothing frees it.
    static BIO_METHOD* const method = [] {
      BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "brevandt stream");
      if (m == nullptr) return m;
      BIO_meth_set_write(m, Write);
      BIO_meth_set_read(m, Read);
      BIO_meth_set_ctrl(m, Control);
      BIO_meth_set_create(m, Create);
      return m;
    }();
    return method;
  }
};

TTlsStream::TTlsStream(TIoContext& context, std::unique_ptr<TStream> lower, SSL_CTX* tls_context,
                       tls::TPeerCheck& check, const THttpEvents& events,
                       SteadyClock::time_point deadline)
    : context_(context), lower_(std::move(lower)), check_(check) {
  peer_ = TrustKey(check.host, check.port);
  events.Status(TStatus::hsStatusText, "TLS handshake with " + peer_ + ".");
  session_.reset(SSL_new(tls_context));
  BIO* bio = BIO_new(TTlsBio::Method());
  if (!session_ || bio == nullptr) {
    // Until SSL_set_bio the BIO is still this constructor's to free; freeing null does nothing.
    BIO_free(bio);
    throw Exception(tls::HandshakeFailure(check.host, check.port,
                                          "TLS is not available: " + tls::LastErrorReason()));
  }
  BIO_set_data(bio, this);
  // One BIO serves both directions, and from here the session owns it.
  SSL_set_bio(session_.get(), bio, bio);
  // `check` belongs to the caller and may still hold the findings of an earlier attempt.
  check.certificate_requested = false;
  check.refused.reset();
  tls::PrepareSession(session_.get(), &check);

  deadline_ = deadline;
  ERR_clear_error();
  const int r = SSL_connect(session_.get());
  if (r != 1) {
    // Must directly follow the failed call, since it reads the error queue that the lines below
    // clear.
    const int error = SSL_get_error(session_.get(), r);
    // Comes first because the refusal is the cause, even if sending the alert also failed and set
    // pending_.
    if (check.refused) {
      // The server's certificate was refused during the handshake.
      ERR_clear_error();
      throw ECertificateError(*check.refused);
    }
    bool closed = error == SSL_ERROR_ZERO_RETURN || error == SSL_ERROR_SYSCALL;
    if (pending_) {
      try {
        std::rethrow_exception(pending_);
      } catch (const ECancelled&) {
        throw;
      } catch (const ETimeout& e) {
        // When ExchangeExpired() is true the timeout passes unchanged; otherwise it becomes a
        // handshake failure ending in "(no answer in time)".
        if (context_.ExchangeExpired()) throw;
        throw Exception(tls::HandshakeFailure(check.host, check.port, "no answer in time"));
      } catch (const Exception&) {
        closed = true;  // a reset, or a socket error below
      }
    }
    const unsigned long code = ERR_peek_last_error();
    closed = closed || ERR_GET_REASON(code) == SSL_R_UNEXPECTED_EOF_WHILE_READING;
    const std::string reason = closed ? "the server closed the connection" : tls::LastErrorReason();
    ERR_clear_error();
    throw Exception(ClientCertificateHint(tls::HandshakeFailure(check.host, check.port, reason)));
  }
  sound_ = true;
  tls::CheckPeerPresent(session_.get(), check);
  events.Status(TStatus::hsStatusText, "Secure connection: " + tls::Describe(session_.get()) + ".");
}

// Sends nothing; the close_notify is left to Close. Members go in reverse order, so the session
// and its BIO are freed while the stream below still exists.
TTlsStream::~TTlsStream() = default;

void TTlsStream::FreeSession::operator()(SSL* session) const {
  SSL_free(session);  // and its BIO
}

void TTlsStream::Flush() {
  if (out_.empty()) return;
  // `out_` is emptied before the write, so bytes of a write that failed halfway are not sent a
  // second time.
  std::string bytes;
  bytes.swap(out_);
  lower_->WriteAll(bytes.data(), bytes.size(), deadline_);
}

std::string TTlsStream::ClientCertificateHint(const std::string& message) const {
  if (!check_.certificate_requested) return message;
  std::string base = message;
  // The message ends up inside parentheses, so its line breaks become blanks: "a\r\nb" gives "a
  // b".
  for (std::size_t at; (at = base.find("\r\n")) != std::string::npos;) base.replace(at, 2, " ");
  return "The server " + peer_ + " asks for a client certificate, and none is set (" + base + ")";
}

void TTlsStream::Fail(int error) {
  sound_ = false;
  const unsigned long code = ERR_peek_last_error();
  // The server's close comes first: the alert OpenSSL then tries to send it may fail too.
  if (eof_ &&
      (error == SSL_ERROR_SYSCALL ||
       (error == SSL_ERROR_SSL && ERR_GET_REASON(code) == SSL_R_UNEXPECTED_EOF_WHILE_READING))) {
    ERR_clear_error();
    throw EPeerClosed(ClientCertificateHint("The TLS connection to " + peer_ +
                                            " was closed without a TLS close: the reply may be "
                                            "incomplete"));
  }
  // Rethrown to sort by type: a cancel or timeout passes untouched, while a refused write keeps
  // its type and gains the hint, so callers can still tell them apart.
  if (pending_) {
    ERR_clear_error();
    try {
      std::rethrow_exception(pending_);
    } catch (const ECancelled&) {
      throw;
    } catch (const ETimeout&) {
      throw;
    } catch (const EWriteRefused& e) {
      throw EWriteRefused(ClientCertificateHint(e.what()));
    } catch (const Exception& e) {
      throw Exception(ClientCertificateHint(e.what()));
    }
  }
  if ((error == SSL_ERROR_SSL && ERR_GET_REASON(code) == SSL_R_UNEXPECTED_EOF_WHILE_READING) ||
      error == SSL_ERROR_SYSCALL) {
    ERR_clear_error();
    throw EPeerClosed(ClientCertificateHint("The TLS connection to " + peer_ +
                                            " was closed without a TLS close: the reply may be "
                                            "incomplete"));
  }
  throw Exception(ClientCertificateHint("The TLS connection to " + peer_ + " failed (" +
                                        tls::LastErrorReason() + ")"));
}

std::size_t TTlsStream::ReadSome(char* data, std::size_t size, SteadyClock::time_point deadline) {
  if (context_.Cancelled()) {
    Abort();
    throw ECancelled();
  }
  deadline_ = deadline;
  std::size_t total = 0;
  for (;;) {
    ERR_clear_error();
    std::size_t n = 0;
    // After the first bytes, only what is already here: every record read ahead.
    no_wait_ = total > 0;
    // For size 100 and a first record of 40 bytes, the second pass runs with no_wait_ set; if
    // nothing more was read ahead, it fails with total at 40, and 40 is returned.
    const int r = SSL_read_ex(session_.get(), data + total, size - total, &n);
    no_wait_ = false;
    if (r == 1) {
      total += n;
      if (total == size) return total;
      continue;
    }
    const int error = SSL_get_error(session_.get(), r);
    // A failure after some bytes shows again on the next read.
    if (total > 0) return total;
    // Only a proper TLS close reads as a normal end (0); a bare close of the stream below goes to
    // Fail, so a cut-off reply is not taken for a whole one.
    if (error == SSL_ERROR_ZERO_RETURN) return 0;  // the server's TLS close
    Fail(error);
  }
}

void TTlsStream::WriteAll(const char* data, std::size_t size, SteadyClock::time_point deadline) {
  if (context_.Cancelled()) {
    Abort();
    throw ECancelled();
  }
  deadline_ = deadline;
  std::size_t sent = 0;
  while (sent < size) {
    ERR_clear_error();
    std::size_t n = 0;
    const int r = SSL_write_ex(session_.get(), data + sent, size - sent, &n);
    if (r != 1) Fail(SSL_get_error(session_.get(), r));
    sent += n;
  }
  try {
    // Whatever is under 64 KiB still sits in `out_` and would otherwise wait there for the next
    // read.
    Flush();
  } catch (...) {
    sound_ = false;
    // This Flush ran outside the BIO, so the failure is parked by hand for Fail to word like the
    // others.
    pending_ = std::current_exception();
    Fail(SSL_ERROR_SYSCALL);
  }
}

void TTlsStream::Close() noexcept {
  if (sound_ && !pending_) {
    // Tells the server the connection ends here: one try, without waiting.
    deadline_ = SteadyClock::now();
    // A single call queues the close_notify without waiting for the server's own.
    SSL_shutdown(session_.get());
    try {
      Flush();
    } catch (const std::exception&) {
      // The close_notify is a courtesy: a peer that cannot take it now goes without.
    }
    ERR_clear_error();
  }
  // A second Close then skips the close_notify.
  sound_ = false;
  lower_->Close();
}

void TTlsStream::Abort() noexcept {
  // With sound_ off, a Close after this sends no close_notify either.
  sound_ = false;
  lower_->Abort();
}

}  // namespace brevandt

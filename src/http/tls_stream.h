#pragma once
// TLS as a layer over any stream: a socket, a proxy's tunnel, a unix-domain socket. OpenSSL
// reads and writes through the stream below, a buffer at a time, with the deadlines and the
// cancel of that stream.
#include <exception>
#include <memory>
#include <string>

#include "http/events.h"
#include "http/stream.h"
#include "http/tls.h"

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;
typedef struct bio_st BIO;

namespace brevandt {

class TTlsStream : public TStream {
 public:
  // Runs the handshake over `lower` with the server `check` names (host and port, the
  // options, the trusted fingerprints), by `deadline`. Notices "TLS handshake with
  // HOST:PORT." and "Secure connection: PROTOCOL, CIPHER.". A certificate that fails the
  // checks fails with ECertificateError before anything of the client's is sent; `check`
  // must outlive the stream.
  TTlsStream(TIoContext& context, std::unique_ptr<TStream> lower, SSL_CTX* tls_context,
             tls::TPeerCheck& check, const THttpEvents& events, SteadyClock::time_point deadline);
  ~TTlsStream() override;

  std::size_t ReadSome(char* data, std::size_t size, SteadyClock::time_point deadline) override;
  void WriteAll(const char* data, std::size_t size, SteadyClock::time_point deadline) override;
  // Sends TLS's close_notify when the session is sound, then closes the stream below.
  void Close() noexcept override;
  void Abort() noexcept override;

 private:
  friend struct TTlsBio;

  // The failure of a TLS call after OpenSSL's `error`: what the stream below failed with,
  // the server's close without TLS's close_notify, or what TLS reported.
  [[noreturn]] void Fail(int error);
  // A server that asked for a client certificate and got none usually ends the connection
  // without saying why; the message says what it asked for.
  std::string ClientCertificateHint(const std::string& message) const;
  // Sends what the session has written so far.
  void Flush();

  TIoContext& context_;
  std::unique_ptr<TStream> lower_;
  tls::TPeerCheck& check_;
  std::string peer_;  // host:port, for messages
  struct FreeSession {
    void operator()(SSL* session) const;
  };
  std::unique_ptr<SSL, FreeSession> session_;
  bool sound_ = false;  // handshake done, no failure since: may send close_notify
  SteadyClock::time_point deadline_{};
  // While set, the BIO hands out only what was read ahead and does not wait for more.
  bool no_wait_ = false;
  bool eof_ = false;  // the stream below has closed
  // What the stream below failed with inside an OpenSSL call, thrown again after it.
  std::exception_ptr pending_;
  // Bytes read from below that OpenSSL has not taken yet, and bytes it wrote not yet sent.
  std::string in_;
  std::size_t in_pos_ = 0;
  std::string out_;
};

}  // namespace brevandt

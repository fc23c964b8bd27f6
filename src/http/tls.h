#pragma once
// TLS for "https" targets: OpenSSL through Asio's SSL layer, TLS 1.2 or later, the host
// name sent for SNI, the server's chain verified against the system's trust store (and an
// extra file of trusted certificates), its name or IP address checked against the
// certificate. A certificate can also be trusted by its SHA-256 fingerprint for one host
// and port, as a developer's self-signed server needs; a trusted fingerprint that no
// longer matches fails, naming both fingerprints.
#include <map>
#include <string>

#include "util/errors.h"

struct ssl_st;
struct ssl_ctx_st;

namespace brevandt {

struct TTlsOptions {
  // Verify the server's certificate chain and name. Off: any certificate is accepted
  // (fingerprints trusted below are still checked).
  bool Verify = true;
  // A PEM file of further trusted certificates; empty: the system's trust store alone.
  std::string CaFile;
  // A client certificate (PEM, may hold its chain) and its private key (PEM, unencrypted),
  // for servers that ask for one; empty: none.
  std::string CertFile;
  std::string KeyFile;
  // Certificates trusted by fingerprint: TrustKey(host, port) to a SHA-256 fingerprint
  // (hex, colons and case do not matter). A certificate trusted this way is accepted for
  // that host and port whatever its chain and name say.
  std::map<std::string, std::string> Trusted;
};

// The key of a trusted fingerprint: "host:port" ("[::1]:8443" for an IPv6 address).
std::string TrustKey(const std::string& host, int port);

// What a server presented, for a user deciding whether to trust it.
struct TCertificateInfo {
  std::string Host;
  int Port = 0;
  std::string Sha256;  // "AB:CD:...", 32 pairs
  std::string Subject;
  std::string Issuer;
  std::string NotBefore;  // "2026-12-15 08:40:00 UTC"
  std::string NotAfter;
  bool SelfSigned = false;
};

enum class TCertificateProblem {
  Untrusted,     // no chain to a trusted authority (a self-signed certificate among them)
  Expired,       // expired, or not yet valid
  NameMismatch,  // valid, but for another name
  Changed,       // a trusted fingerprint that no longer matches
  Missing,       // the server sent no certificate
  Other,
};

// A server certificate that failed the checks; carries what the server presented, so that
// a caller can offer to trust it (TTlsOptions::Trusted) and try again.
class ECertificateError : public Exception {
 public:
  ECertificateError(const std::string& message, TCertificateProblem problem,
                    TCertificateInfo certificate)
      : Exception(message), Problem(problem), Certificate(std::move(certificate)) {}
  TCertificateProblem Problem;
  TCertificateInfo Certificate;
};

// Fingerprints compare without colons, blanks and case.
bool SameFingerprint(const std::string& a, const std::string& b);

namespace tls {

// Sets up a client context for `options`: TLS 1.2 or later, the system's trust store, the
// extra file and the client certificate. Throws Exception with a message naming the file
// that cannot be used.
void ConfigureContext(ssl_ctx_st* context, const TTlsOptions& options);

// Prepares a connection to `host`: SNI (for a name, not an address) and the name check.
// `certificate_requested` is set when the server asks for a client certificate that the
// options do not provide; it must outlive the session.
void PrepareSession(ssl_st* session, const std::string& host, bool* certificate_requested);

// After the handshake: checks the server's certificate against `options`; throws
// ECertificateError when it is not to be trusted.
void CheckPeer(ssl_st* session, const std::string& host, int port, const TTlsOptions& options);

// The message of a failed handshake with host:port.
std::string HandshakeFailure(const std::string& host, int port, const std::string& reason);

// "TLSv1.3, TLS_AES_256_GCM_SHA384": what a connection agreed on.
std::string Describe(ssl_st* session);

}  // namespace tls
}  // namespace brevandt

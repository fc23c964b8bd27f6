#pragma once
// TLS for "https" targets: OpenSSL, as a layer over any stream (http/tls_stream.h), TLS 1.2
// or later, the host name sent for SNI, the server's chain verified against the system's
// trust store (and an extra file of trusted certificates) during the handshake, its name or
// IP address checked against the certificate. A certificate can also be trusted by its SHA-256
// fingerprint for one host and port, as a developer's self-signed server needs; a trusted
// fingerprint that no longer matches fails, naming both fingerprints.
#include <map>
#include <optional>
#include <string>
#include <vector>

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
  // The names it is for: its DNS and IP alternative names, or else its common name.
  std::string Names;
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
// a caller can offer to trust it (TTlsOptions::Trusted) and try again. `Problems` holds every
// problem found, the first of them (the gravest) also in `Problem`; the message names them all.
class ECertificateError : public Exception {
 public:
  ECertificateError(const std::string& message, TCertificateProblem problem,
                    TCertificateInfo certificate)
      : Exception(message),
        Problem(problem),
        Problems{problem},
        Certificate(std::move(certificate)) {}
  ECertificateError(const std::string& message, std::vector<TCertificateProblem> problems,
                    TCertificateInfo certificate)
      : Exception(message),
        Problem(problems.empty() ? TCertificateProblem::Other : problems.front()),
        Problems(std::move(problems)),
        Certificate(std::move(certificate)) {}
  bool Has(TCertificateProblem problem) const {
    for (TCertificateProblem p : Problems)
      if (p == problem) return true;
    return false;
  }
  TCertificateProblem Problem;
  std::vector<TCertificateProblem> Problems;
  TCertificateInfo Certificate;
};

// Fingerprints compare without colons, blanks and case.
bool SameFingerprint(const std::string& a, const std::string& b);

namespace tls {

// Sets up a client context for `options`: TLS 1.2 or later, the system's trust store, the
// extra file and the client certificate. Throws Exception with a message naming the file
// that cannot be used.
void ConfigureContext(ssl_ctx_st* context, const TTlsOptions& options);

// What a session checks of the server during its handshake, and what it found. Lives at
// least as long as the session.
struct TPeerCheck {
  std::string host;
  int port = 0;
  TTlsOptions options;
  // The server asked for a client certificate that the options do not provide.
  bool certificate_requested = false;
  // The certificate was refused: the handshake stopped before anything of the client's
  // (its certificate above all) went to the server.
  std::optional<ECertificateError> refused;
};

// Prepares a session for `check`'s host and port: SNI (for a name, not an address), the
// name or address the certificate must be for (an IPv6 zone is not part of the address),
// and the checks of the chain and of trusted fingerprints, run during the handshake.
// Throws Exception when the expected name or address cannot be set, so that no connection
// goes on without its name check.
void PrepareSession(ssl_st* session, TPeerCheck* check);

// After the handshake: a server that sent no certificate at all.
void CheckPeerPresent(ssl_st* session, const TPeerCheck& check);

// Why the last OpenSSL call failed, as a user may read it: the reason of the last error
// queued, without OpenSSL's library and function names; the queue is cleared.
std::string LastErrorReason();

// The message of a failed handshake with host:port.
std::string HandshakeFailure(const std::string& host, int port, const std::string& reason);

// "TLSv1.3, TLS_AES_256_GCM_SHA384": what a connection agreed on.
std::string Describe(ssl_st* session);

}  // namespace tls
}  // namespace brevandt

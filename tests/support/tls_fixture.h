#pragma once
// Certificates for TLS tests, made with the openssl command when first asked for and kept
// for the test process: a test authority and, each with its key (".key" beside ".pem"):
//   server      for localhost and 127.0.0.1, issued by the authority
//   expired     the same names, issued by the authority, valid 2020 to 2021 only
//   other       for other.example only, issued by the authority
//   selfsigned  for localhost and 127.0.0.1, issuing itself
//   client      a client certificate issued by the authority
#include <filesystem>
#include <string>

namespace brevandt::test {

class TestCertificates {
 public:
  // The one set of the test process.
  static const TestCertificates& Get();

  std::string Ca() const { return Path("ca.pem"); }
  std::string Pem(const std::string& name) const { return Path(name + ".pem"); }
  std::string Key(const std::string& name) const { return Path(name + ".key"); }
  // The SHA-256 fingerprint of a certificate, "AB:CD:...".
  std::string Fingerprint(const std::string& name) const;

 private:
  TestCertificates();
  ~TestCertificates();
  std::string Path(const std::string& file) const { return (dir_ / file).string(); }
  std::filesystem::path dir_;
};

}  // namespace brevandt::test

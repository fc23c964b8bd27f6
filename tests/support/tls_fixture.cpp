#include "support/tls_fixture.h"

#include <unistd.h>

#include <stdexcept>

#include "support/fixtures.h"
#include "support/process.h"

namespace brevandt::test {

namespace {

constexpr char kScript[] = R"(set -e
key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:prime256v1 -out "$1.key" 2>/dev/null; }
csr() { key "$1"; openssl req -new -key "$1.key" -subj "/CN=$2" -out "$1.csr"; }
printf 'basicConstraints=CA:FALSE\nsubjectAltName=DNS:localhost,IP:127.0.0.1\nextendedKeyUsage=serverAuth\n' > local.ext
printf 'basicConstraints=CA:FALSE\nsubjectAltName=DNS:other.example\nextendedKeyUsage=serverAuth\n' > other.ext
printf 'basicConstraints=CA:FALSE\nextendedKeyUsage=clientAuth\n' > client.ext
key ca
openssl req -x509 -new -key ca.key -subj "/CN=Brevandt Test Authority" -days 3650 \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" -out ca.pem
sign() { openssl x509 -req -in "$1.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -days 365 -extfile "$2" -out "$1.pem" 2>/dev/null; }
csr server localhost; sign server local.ext
csr other other.example; sign other other.ext
csr client "Brevandt Test Client"; sign client client.ext
key selfsigned
openssl req -x509 -new -key selfsigned.key -subj "/CN=localhost" -days 365 \
  -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" -out selfsigned.pem
csr expired localhost
printf '[ca]\ndefault_ca=t\n[t]\ndatabase=index.txt\nnew_certs_dir=.\nserial=serial\ndefault_md=sha256\npolicy=p\n[p]\ncommonName=supplied\n' > ca.cnf
: > index.txt; echo 01 > serial
openssl ca -batch -config ca.cnf -cert ca.pem -keyfile ca.key -in expired.csr -out expired.pem \
  -startdate 20200101000000Z -enddate 20210101000000Z -extfile local.ext -notext 2>/dev/null
)";

}  // namespace

const TestCertificates& TestCertificates::Get() {
  static const TestCertificates certificates;
  return certificates;
}

TestCertificates::TestCertificates() {
  dir_ = std::filesystem::temp_directory_path() / ("brevandt-certs-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir_);
  std::filesystem::create_directories(dir_);
  ProcessResult r = RunProcess({"/bin/sh", "-c", "cd '" + dir_.string() + "' && " + kScript});
  if (r.exit_code != 0) throw std::runtime_error("making test certificates failed: " + r.err);
}

TestCertificates::~TestCertificates() {
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

std::string TestCertificates::Fingerprint(const std::string& name) const {
  ProcessResult r = RunProcess(
      {"/usr/bin/openssl", "x509", "-in", Pem(name), "-noout", "-fingerprint", "-sha256"});
  const std::size_t eq = r.out.find('=');
  if (r.exit_code != 0 || eq == std::string::npos) throw std::runtime_error("no fingerprint");
  std::string fp = r.out.substr(eq + 1);
  while (!fp.empty() && (fp.back() == '\n' || fp.back() == '\r')) fp.pop_back();
  return fp;
}

}  // namespace brevandt::test

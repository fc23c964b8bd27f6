// What a compression bomb costs: a gzip body that inflates to 1 GiB of zeros (about 1 MB on
// the wire) decoded under the default reply limit and a few smaller ones. Prints the peak
// resident memory of this process before and after each decoding; the limit, not the bomb,
// should set it.
// Run: gzip_bomb_bench [GiB]
#include <sys/resource.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "http/content_coding.h"
#include "util/errors.h"

using namespace brevandt;

namespace {

double PeakMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

// A gzip member of `bytes` zeros, compressed a megabyte at a time.
std::string Bomb(std::uint64_t bytes) {
  z_stream z{};
  if (deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  const std::string zeros(1 << 20, '\0');
  std::string out;
  char buffer[1 << 16];
  for (std::uint64_t done = 0;;) {
    const bool last = done + zeros.size() >= bytes;
    const std::size_t take = last ? static_cast<std::size_t>(bytes - done) : zeros.size();
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    z.avail_in = static_cast<uInt>(take);
    do {
      z.next_out = reinterpret_cast<Bytef*>(buffer);
      z.avail_out = sizeof buffer;
      deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
      out.append(buffer, sizeof buffer - z.avail_out);
    } while (z.avail_out == 0);
    done += take;
    if (last) break;
  }
  deflateEnd(&z);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const double gib = argc > 1 ? std::atof(argv[1]) : 1.0;
  const std::string body = Bomb(static_cast<std::uint64_t>(gib * 1024 * 1024 * 1024));
  std::printf("bomb: %.0f MiB of zeros in %zu bytes of gzip\n", gib * 1024, body.size());
  // Smallest limit first: the peak only grows, so each line shows what its limit added.
  for (std::uint64_t mib : {16u, 64u, 256u}) {
    const double before = PeakMiB();
    std::string outcome = "decoded";
    try {
      DecodeContent("gzip", body, mib << 20);
    } catch (const Exception& e) {
      outcome = e.what();
    }
    std::printf("limit %4llu MiB: peak %7.1f MiB (was %7.1f MiB): %s\n",
                static_cast<unsigned long long>(mib), PeakMiB(), before, outcome.c_str());
  }
  return 0;
}

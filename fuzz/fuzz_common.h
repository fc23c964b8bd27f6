#pragma once
// Helpers shared by the fuzz targets.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace brevandt::fuzz {

inline std::string_view Bytes(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Stops the run with a message: libFuzzer keeps the input that led here.
[[noreturn]] inline void Fail(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

#define FUZZ_CHECK(cond)                        \
  do {                                          \
    if (!(cond)) ::brevandt::fuzz::Fail(#cond); \
  } while (0)

// One private folder per process under the system's temporary folder, removed at exit.
class ProcessDir {
 public:
  static const std::filesystem::path& Path() {
    static ProcessDir dir;
    return dir.path_;
  }

 private:
  ProcessDir() {
    // Memory-backed where there is such a folder: the settings file is synced on every write.
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ec)
                                           ? std::filesystem::path("/dev/shm")
                                           : std::filesystem::temp_directory_path();
    std::string pattern = (base / "brevandt-fuzz-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) Fail("mkdtemp");
    path_ = pattern;
  }
  ~ProcessDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::filesystem::path path_;
};

// Writes the bytes to `path`, replacing what was there.
inline void WriteWhole(const std::filesystem::path& path, std::string_view bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) Fail("cannot create the input file");
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
    Fail("cannot write the input file");
  std::fclose(f);
}

}  // namespace brevandt::fuzz

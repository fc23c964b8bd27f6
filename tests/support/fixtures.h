#pragma once
// Small shared helpers for tests: fixture files and temporary folders.
#include <filesystem>
#include <string>
#include <string_view>

namespace brevandt::test {

// The bytes of tests/fixtures/<name>.
std::string ReadFixture(const std::string& name);
std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& bytes);

// `bytes` compressed by zlib: kGzip, kZlib (the "deflate" coding) or kRawDeflate.
enum class Packing { kGzip, kZlib, kRawDeflate };
std::string Compress(std::string_view bytes, Packing packing);

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace brevandt::test

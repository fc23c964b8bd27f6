#include "util/verres.h"

#include <cstdio>
#include <cstring>
#include <fstream>

namespace brevandt {

namespace {

constexpr std::string_view kSection = ".brevandt_version";
constexpr std::string_view kMagic = "BXVR";

template <typename T>
bool Get(const std::vector<unsigned char>& buf, std::uint64_t at, T& out) {
  if (at > buf.size() || buf.size() - at < sizeof(T)) return false;
  std::memcpy(&out, buf.data() + at, sizeof(T));
  return true;
}

bool ReadAt(std::ifstream& in, std::uint64_t offset, std::uint64_t size,
            std::vector<unsigned char>& out) {
  if (size > (64u << 20)) return false;
  out.resize(static_cast<std::size_t>(size));
  in.clear();
  in.seekg(static_cast<std::streamoff>(offset));
  return size == 0 || static_cast<bool>(in.read(reinterpret_cast<char*>(out.data()),
                                                static_cast<std::streamsize>(size)));
}

}  // namespace

std::vector<unsigned char> ReadElfSection(const std::string& file_name, std::string_view section) {
  std::ifstream in(file_name, std::ios::binary);
  if (!in) return {};
  std::vector<unsigned char> header;
  if (!ReadAt(in, 0, 64, header)) return {};
  // 64-bit little-endian ELF only.
  if (std::memcmp(header.data(),
                  "\x7F"
                  "ELF",
                  4) != 0 ||
      header[4] != 2 || header[5] != 1)
    return {};
  std::uint64_t shoff = 0;
  std::uint16_t shentsize = 0, shnum = 0, shstrndx = 0;
  Get(header, 0x28, shoff);
  Get(header, 0x3A, shentsize);
  Get(header, 0x3C, shnum);
  Get(header, 0x3E, shstrndx);
  if (shentsize < 64 || shnum == 0 || shstrndx >= shnum) return {};
  std::vector<unsigned char> table;
  if (!ReadAt(in, shoff, static_cast<std::uint64_t>(shentsize) * shnum, table)) return {};
  auto field = [&](unsigned index, unsigned offset, std::uint64_t& out) {
    return Get(table, static_cast<std::uint64_t>(index) * shentsize + offset, out);
  };
  std::uint64_t str_off = 0, str_size = 0;
  if (!field(shstrndx, 0x18, str_off) || !field(shstrndx, 0x20, str_size)) return {};
  std::vector<unsigned char> names;
  if (!ReadAt(in, str_off, str_size, names)) return {};
  for (unsigned i = 0; i < shnum; ++i) {
    std::uint32_t name = 0;
    if (!Get(table, static_cast<std::uint64_t>(i) * shentsize, name) || name >= names.size())
      continue;
    const char* n = reinterpret_cast<const char*>(names.data()) + name;
    std::size_t len = strnlen(n, names.size() - name);
    if (std::string_view(n, len) != section) continue;
    std::uint64_t off = 0, size = 0;
    if (!field(i, 0x18, off) || !field(i, 0x20, size)) return {};
    std::vector<unsigned char> data;
    if (!ReadAt(in, off, size, data)) return {};
    return data;
  }
  return {};
}

TVerRes::TVerRes(const std::string& file_name) {
  std::vector<unsigned char> data = ReadElfSection(file_name, kSection);
  data_size_ = static_cast<std::uint16_t>(data.size() & 0xFFFF);
  if (data_size_ == 0) return;
  data.resize(data_size_);
  if (data.size() < kMagic.size() || std::memcmp(data.data(), kMagic.data(), kMagic.size()) != 0)
    return;
  data_ = std::move(data);
  handle_ = true;
  ReadTranslation();
}

// Records after the magic: a zero-terminated path, a 16-bit little-endian length, the
// value's bytes; an empty path ends the table.
bool TVerRes::QueryValue(std::string_view path, std::string_view& value) const {
  std::size_t at = kMagic.size();
  const char* base = reinterpret_cast<const char*>(data_.data());
  while (at < data_.size()) {
    std::size_t len = strnlen(base + at, data_.size() - at);
    if (len == 0 || at + len + 3 > data_.size()) return false;
    std::string_view key(base + at, len);
    at += len + 1;
    std::size_t size = data_[at] | (static_cast<std::size_t>(data_[at + 1]) << 8);
    at += 2;
    if (size > data_.size() - at) return false;
    if (key == path) {
      value = std::string_view(base + at, size);
      return true;
    }
    at += size;
  }
  return false;
}

void TVerRes::ReadTranslation() {
  std::string_view v;
  if (!QueryValue("\\VarFileInfo\\Translation", v) || v.size() < 4) return;
  const auto* b = reinterpret_cast<const unsigned char*>(v.data());
  language_ = static_cast<std::uint16_t>(b[0] | (b[1] << 8));
  code_page_ = static_cast<std::uint16_t>(b[2] | (b[3] << 8));
  char buf[9];
  std::snprintf(buf, sizeof buf, "%04X%04X", language_, code_page_);
  translation_ = buf;
}

void TVerRes::QueryString(std::string_view name, std::string& result) const {
  if (!handle_) return;
  std::string path = "\\StringFileInfo\\" + translation_ + "\\" + std::string(name);
  if (path.size() >= 256) return;
  std::string_view v;
  if (!QueryValue(path, v) || v.empty()) return;
  result.assign(v.data(), strnlen(v.data(), v.size()));
}

std::string TVerRes::FileVersion() const {
  std::string s;
  QueryString("FileVersion", s);
  return s;
}

std::string TVerRes::ProductVersion() const {
  std::string s;
  QueryString("ProductVersion", s);
  return s;
}

std::string TVerRes::ProductName() const {
  std::string s;
  QueryString("ProductName", s);
  return s;
}

std::string GetFileVersion(const std::string& file_name) {
  return TVerRes(file_name).FileVersion();
}
std::string GetProductVersion(const std::string& file_name) {
  return TVerRes(file_name).ProductVersion();
}
std::string GetProductName(const std::string& file_name) {
  return TVerRes(file_name).ProductName();
}

}  // namespace brevandt

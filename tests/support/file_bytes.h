// A whole file's bytes read and written by the tests, apart from the
// system-call table that the code under test goes through, so that a
// test's own reads are never counted or failed as the program's.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace vellix::test_support {

// The file's bytes; empty when it cannot be read.
inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The bytes of each file in the folder `dir`, by name: what a test
// compares whole.
inline std::map<std::string, std::string> ReadFolder(const std::filesystem::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    files[entry.path().filename().string()] = ReadAll(entry.path().string());
  }
  return files;
}

}  // namespace vellix::test_support

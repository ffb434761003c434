// Scratch files for the fuzz targets: named for the process, so that
// targets running side by side do not meet, and removed by the target as
// soon as an input has run, so that a fuzzing run leaves nothing behind.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace vellix::fuzzing {

inline std::string ScratchName(std::string_view what) {
  const char* base = std::getenv("TMPDIR");
  std::string name = base != nullptr && *base != '\0' ? base : "/tmp";
  name.append("/vellix-fuzz-").append(std::to_string(::getpid())).append("-");
  return name.append(what);
}

inline void WriteScratch(const std::string& name, const void* data, std::size_t size) {
  std::FILE* file = std::fopen(name.c_str(), "wb");
  if (file == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
  std::fclose(file);
}

inline std::string ReadScratch(const std::string& name) {
  std::string bytes;
  std::FILE* file = std::fopen(name.c_str(), "rb");
  if (file == nullptr) std::abort();
  char block[65536];
  for (std::size_t got; (got = std::fread(block, 1, sizeof block, file)) > 0;)
    bytes.append(block, got);
  std::fclose(file);
  return bytes;
}

}  // namespace vellix::fuzzing

// A few megabytes through a BufferedFileStream with a 1024-byte buffer, in
// the pieces that card files are made of (2, 4, 6 and 10 bytes and whole
// records), against plain read and write calls of 1024 bytes on the same
// file. The ratio of the two is the cost of the buffer and of the small
// pieces.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "streams/buffered_file_stream.h"

namespace vellix {
namespace {

constexpr std::size_t kTotal = 4 << 20;
constexpr uint16_t kBufferSize = 1024;
// Numbers and small fields, then one card record.
constexpr uint16_t kPieces[] = {2, 4, 6, 10, 2, 4, 81};

// The file shared by all benchmarks, removed when the program ends.
struct BenchFile {
  BenchFile() {
    const char* base = std::getenv("TMPDIR");
    path = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/vellix-stream-bench-" +
           std::to_string(::getpid());
  }
  ~BenchFile() { ::unlink(path.c_str()); }
  std::string path;
};
const BenchFile bench_file;

const std::string& Name() {
  return bench_file.path;
}

// Fills the file once, so that every read benchmark reads the same bytes.
void PrepareFile() {
  static bool done = false;
  if (done) return;
  std::vector<uint8_t> chunk(kBufferSize, 0x5A);
  const int fd = ::open(Name().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  for (std::size_t n = 0; n < kTotal; n += chunk.size()) {
    if (::write(fd, chunk.data(), chunk.size()) < 0) break;
  }
  ::close(fd);
  done = true;
}

void BM_StreamWriteCardPieces(benchmark::State& state) {
  uint8_t source[128] = {};
  for (auto _ : state) {
    BufferedFileStream s(Name(), 0x3C00, kBufferSize);
    std::size_t written = 0;
    for (std::size_t i = 0; written < kTotal; ++i) {
      const uint16_t n = kPieces[i % std::size(kPieces)];
      s.Write(source, n);
      written += n;
    }
    s.Flush();
    if (s.Status != 0) state.SkipWithError("write failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
}

void BM_PlainWrite1024(benchmark::State& state) {
  uint8_t source[kBufferSize] = {};
  for (auto _ : state) {
    const int fd = ::open(Name().c_str(), O_RDWR | O_CREAT | O_TRUNC, 0666);
    for (std::size_t n = 0; n < kTotal; n += kBufferSize) {
      if (::write(fd, source, kBufferSize) != kBufferSize) state.SkipWithError("write failed");
    }
    ::close(fd);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
}

void BM_StreamReadCardPieces(benchmark::State& state) {
  PrepareFile();
  uint8_t dest[128];
  for (auto _ : state) {
    BufferedFileStream s(Name(), 0x3D02, kBufferSize);
    std::size_t read = 0;
    for (std::size_t i = 0;; ++i) {
      const uint16_t n = kPieces[i % std::size(kPieces)];
      if (read + n > kTotal) break;
      s.Read(dest, n);
      benchmark::DoNotOptimize(dest);
      read += n;
    }
    if (s.Status != 0) state.SkipWithError("read failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
}

void BM_PlainRead1024(benchmark::State& state) {
  PrepareFile();
  uint8_t dest[kBufferSize];
  for (auto _ : state) {
    const int fd = ::open(Name().c_str(), O_RDWR);
    while (::read(fd, dest, kBufferSize) > 0) benchmark::DoNotOptimize(dest);
    ::close(fd);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
}

// The write benchmarks leave the file at full length, so the reads may
// follow them in any order; PrepareFile covers a read run on its own.
BENCHMARK(BM_StreamWriteCardPieces)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainWrite1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamReadCardPieces)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainRead1024)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vellix

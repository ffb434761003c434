// The floor for an export: read a card file and write given bytes with plain
// buffered stdio, nothing converted. Usage: plain_io_baseline CARDFILE BYTES
// (BYTES goes to standard output).
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  std::vector<char> buffer(1 << 16);
  std::FILE* cards = std::fopen(argv[1], "rb");
  std::FILE* bytes = std::fopen(argv[2], "rb");
  if (cards == nullptr || bytes == nullptr) return 1;
  std::size_t sum = 0;
  for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), cards)) > 0;) {
    for (std::size_t i = 0; i < n; ++i) sum += static_cast<unsigned char>(buffer[i]);
  }
  // Read whole, then written in the small pieces a converter would write.
  std::vector<char> all;
  for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), bytes)) > 0;) {
    all.insert(all.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
  }
  for (std::size_t at = 0; at < all.size(); at += 16) {
    std::fwrite(all.data() + at, 1, all.size() - at < 16 ? all.size() - at : 16, stdout);
  }
  std::fclose(cards);
  std::fclose(bytes);
  volatile std::size_t keep = sum;  // the bytes were looked at
  (void)keep;
  return std::fflush(stdout) == 0 ? 0 : 1;
}

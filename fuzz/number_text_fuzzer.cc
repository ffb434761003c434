// Feeds arbitrary text to the number conversions and arbitrary 6-byte reals to
// the formatting, checking what must hold for every input.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "forms/number_text.h"
#include "forms/six_byte_real.h"

using namespace vellix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size < 79 ? size : 79);

  if (const auto number = TextToInteger(text)) {
    // A number that was taken prints and reads back as itself.
    const std::string back = std::to_string(*number);
    if (*number != INT32_MIN && TextToInteger(back) != number) std::abort();
  }

  if (const auto real = TextToReal(text)) {
    // Every accepted real is a 6-byte real, exactly.
    const auto encoded = EncodeSixByteReal(*real);
    if (!encoded || DecodeSixByteReal(*encoded) != *real) std::abort();
  }

  if (size >= 7) {
    SixByteReal bytes;
    std::memcpy(bytes.data(), data, bytes.size());
    const double value = DecodeSixByteReal(bytes);
    const int decimals = static_cast<int8_t>(data[6]);
    const std::string shown = RealToText(value, decimals);
    if (shown.empty() || shown.size() > 52) std::abort();
    // Fixed notation reads back as a number (far from the largest magnitude,
    // where rounding up at the twelfth digit may pass it).
    if (decimals >= 0 && value < 1e37 && value > -1e37 && !TextToReal(shown)) std::abort();
  }
  return 0;
}

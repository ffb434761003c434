/*
 * Turns the contents of a headless text screen into a plain text picture, and checks such text
 * against a file stored in the test tree. The picture depends only on the cursor, the cells and
 * the masks, so equal screens give equal bytes and the check can be a plain string comparison.
 * Only when that comparison fails are both texts split into lines, to report where they part. An
 * environment variable turns the check into a write of the stored file.
 */
#include "tests/support/screen_picture.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "codepage/cp437.h"

namespace vellix::testing {
namespace {

constexpr int kColumns = 80;
constexpr int kRows = 25;

constexpr std::array<const char*, 16> kColourNames = {
    "black",     "blue",          "green",     "cyan",       "red",         "magenta",
    "brown",     "light grey",    "dark grey", "light blue", "light green", "light cyan",
    "light red", "light magenta", "yellow",    "white"};

// Holds 62 letters. '#' is not among them, so a masked cell's mark can't be taken for an attribute
// letter.
const std::string kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

std::string Hex(unsigned byte) {
  static const char digits[] = "0123456789ABCDEF";
  return std::string("0x") + digits[(byte >> 4) & 0xF] + digits[byte & 0xF];
}

// Bits 0-3 pick the foreground among all 16 names, bits 4-6 the background among the first 8, and
// bit 7 is blinking. So 0x9E gives 0xE, yellow, on 1, blue, with ", blinking" added.
std::string Describe(uint8_t attribute) {
  std::string text = Hex(attribute) + " " + kColourNames[attribute & 0x0F] + " on " +
                     kColourNames[(attribute >> 4) & 0x07];
  if (attribute & 0x80) text += ", blinking";
  return text;
}

// Always four characters wide for rows 1 to 25 (" 2 |", "25 |"). Ruler() indents by the same four,
// so a change of width here must be made there too.
std::string RowLabel(int row) {
  return std::string(row < 10 ? " " : "").append(std::to_string(row)).append(" |");
}

std::string Ruler() {
  std::string tens = "    ", units = "    ";
  for (int column = 1; column <= kColumns; ++column) {
    // The tens digit stands only over every tenth column: column 20 gives '2' above '0', column 21
    // a space above '1'.
    tens += column % 10 == 0 ? static_cast<char>('0' + column / 10 % 10) : ' ';
    units += static_cast<char>('0' + column % 10);
  }
  return tens + "\n" + units + "\n";
}

// The masked range is half open: column 1 with count 2 covers columns 1 and 2, not 3.
bool IsMasked(const std::vector<Masked>& masked, int column, int row) {
  return std::any_of(masked.begin(), masked.end(), [&](const Masked& m) {
    return m.row == row && column >= m.column && column < m.column + m.count;
  });
}

std::filesystem::path StoredPath(std::string_view path) {
  return std::filesystem::path(VELLIX_TESTS_DIR) / std::string(path);
}

// A newline at the end of the text adds no empty line after it: "a\nb\n" and "a\nb" both give two
// lines. Empty lines in between are kept.
std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Only the exact value "1" turns writing on; unset, empty or "0" leaves the comparison in force.
bool Updating() {
  const char* value = std::getenv("VELLIX_UPDATE_PICTURES");
  return value != nullptr && std::string_view(value) == "1";
}

}  // namespace

std::string ScreenPicture(const HeadlessDevice& device, const std::vector<Masked>& masked) {
  std::map<uint8_t, char> letter_of;
  for (int row = 1; row <= kRows; ++row) {
    // Indexing is enough to enter the attribute as a key; its letter is filled in below, once all
    // the keys are known.
    for (int column = 1; column <= kColumns; ++column) letter_of[device.AttributeAt(column, row)];
  }
  std::size_t next = 0;
  // The map runs in ascending order of the byte, so the letters depend on which attributes are
  // present, not on where they stand. A new attribute with a low byte shifts the letters of all
  // those above it.
  for (auto& [attribute, letter] : letter_of) letter = kLetters[next++ % kLetters.size()];

  std::ostringstream out;
  out << "cursor at column " << device.CursorColumn() << ", row " << device.CursorRow() << "\n";
  out << "characters\n" << Ruler();
  for (int row = 1; row <= kRows; ++row) {
    std::string line = RowLabel(row);
    for (int column = 1; column <= kColumns; ++column) {
      if (IsMasked(masked, column, row)) {
        line += '#';
      } else {
        // One cell may take several bytes of UTF-8, so the rows line up by glyph, not by byte.
        cp437::AppendUtf8(line, cp437::ToUnicode(device.CharAt(column, row)));
      }
    }
    out << line << "|\n";
  }
  out << "attributes\n" << Ruler();
  for (int row = 1; row <= kRows; ++row) {
    std::string line = RowLabel(row);
    for (int column = 1; column <= kColumns; ++column)
      line += letter_of[device.AttributeAt(column, row)];
    out << line << "|\n";
  }
  out << "legend\n";
  for (const auto& [attribute, letter] : letter_of)
    out << "  " << letter << "  " << Describe(attribute) << "\n";
  if (!masked.empty()) out << "  #  a character that varies from run to run (not compared)\n";
  return out.str();
}

::testing::AssertionResult MatchesStoredPicture(std::string_view actual, std::string_view path) {
  const std::filesystem::path file = StoredPath(path);
  if (Updating()) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << actual;
    if (!out) return ::testing::AssertionFailure() << "cannot write " << file;
    return ::testing::AssertionSuccess() << "wrote " << file;
  }
  // Binary mode, as in the write above, keeps the bytes untranslated for the exact comparison.
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    return ::testing::AssertionFailure()
           << "no stored picture " << file << "; to make it, run the test with "
           << "VELLIX_UPDATE_PICTURES=1, read the new file by eye and commit it. "
           << "The code shows:\n"
           << actual;
  }
  const std::string stored(std::istreambuf_iterator<char>(in), {});
  if (stored == actual) return ::testing::AssertionSuccess();

  const std::vector<std::string> want = Lines(stored), got = Lines(actual);
  std::ostringstream diff;
  diff << "the screen differs from the stored picture " << path << " (- stored, + now):\n";
  // Runs to the longer of the two, so lines that only one side has are reported against "(no
  // line)". Lines are paired by index, so one inserted line makes those after it differ as well,
  // unless neighbours are equal.
  for (std::size_t i = 0; i < std::max(want.size(), got.size()); ++i) {
    const std::string* w = i < want.size() ? &want[i] : nullptr;
    const std::string* g = i < got.size() ? &got[i] : nullptr;
    if (w != nullptr && g != nullptr && *w == *g) continue;
    diff << "line " << i + 1 << ":\n";
    diff << "  - " << (w != nullptr ? *w : "(no line)") << "\n";
    diff << "  + " << (g != nullptr ? *g : "(no line)") << "\n";
  }
  if (want.size() == got.size() && stored.size() != actual.size())
    diff << "(the line ends differ)\n";
  diff << "If the change is meant, run the test with VELLIX_UPDATE_PICTURES=1, read the "
          "new picture by eye and commit it.";
  return ::testing::AssertionFailure() << diff.str();
}

}  // namespace vellix::testing

// The text export reads back the drawing of each card on the offscreen
// device, which passes over cells that it blanked already and looks at
// eight cells a step; here it is held against the plain console, which
// draws every card as the browser does (Form::Show on the headless device,
// every cell of the window read back), on forms of every kind
// laid out soundly and oddly: fields outside the window, lines that wrap and
// scroll, titles holding control codes, windows the console refuses or takes
// at other corners, values of every length byte.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "formats/byte_sink.h"
#include "formats/card_writers.h"
#include "formats/field_values.h"
#include "forms/form.h"
#include "forms/numeric_fields.h"
#include "forms/slider_field.h"
#include "forms/string_field.h"
#include "tests/support/headless_screen.h"

namespace vellix::formats {
namespace {

// The console's drawing, read back cell by cell.
std::string DrawnByTheConsole(Form& form, const std::vector<std::vector<uint8_t>>& records) {
  test_support::HeadlessScreen screen;
  const bool fits = form.X1 >= 1 && form.Y1 >= 1 && form.X1 <= form.X2 && form.Y1 <= form.Y2 &&
                    form.X2 <= kScreenColumns && form.Y2 <= kScreenRows;
  const Window window = fits ? Window{form.X1, form.Y1, form.X2, form.Y2} : Window{};
  std::string out;
  bool first = true;
  for (const std::vector<uint8_t>& record : records) {
    screen.console.SetWindow(1, 1, kScreenColumns, kScreenRows);
    form.Put(record.data());
    form.Show(true);
    if (!first) out.append("\n\f");
    first = false;
    for (int row = window.y1; row <= window.y2; ++row) {
      std::string line;
      for (int column = window.x1; column <= window.x2; ++column)
        line.push_back(static_cast<char>(screen.console.Adapter().CharAt(column - 1, row - 1)));
      while (!line.empty() && (line.back() == ' ' || line.back() == '\0')) line.pop_back();
      AppendGlyphText(line, out);
      out.push_back('\n');
    }
  }
  return out;
}

std::string Exported(Form& form, const std::vector<std::vector<uint8_t>>& records) {
  StringSink out;
  const std::vector<Column> columns = ColumnsOf(form);
  const auto writer = MakeCardWriter(Format::kText, form, columns, out);
  writer->Begin();
  for (const std::vector<uint8_t>& record : records) writer->Card(record.data());
  writer->End();
  return out.Bytes();
}

class Random {
 public:
  explicit Random(unsigned seed) : engine_(seed) {}
  int Between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(engine_); }
  bool OneIn(int n) { return Between(1, n) == 1; }
  std::string Text(int most) {
    std::string text(static_cast<std::size_t>(Between(0, most)), ' ');
    for (char& c : text) {
      // Mostly letters, now and then any code, control codes included.
      c = static_cast<char>(OneIn(6) ? Between(0, 255) : Between('a', 'z'));
    }
    return text;
  }

 private:
  std::mt19937 engine_;
};

std::unique_ptr<Form> RandomForm(Random& random) {
  int x1 = random.Between(1, 40);
  int y1 = random.Between(1, 12);
  int x2 = random.Between(x1, 80);
  int y2 = random.Between(y1, 25);
  if (random.OneIn(5)) {
    // Refused by the console, or taken at its corners' low bytes.
    x1 += random.OneIn(2) ? 256 : -random.Between(1, 5);
    y2 = random.OneIn(2) ? y2 + 256 : random.Between(0, 30);
  }
  auto form = std::make_unique<Form>(static_cast<int16_t>(x1), static_cast<int16_t>(y1),
                                     static_cast<int16_t>(x2), static_cast<int16_t>(y2));
  const int fields = random.Between(0, 9);
  for (int i = 0; i < fields; ++i) {
    // Now and then outside the window, or so far right that it wraps.
    const auto x =
        static_cast<int16_t>(random.OneIn(6) ? random.Between(-3, 90) : random.Between(1, 20));
    const auto y =
        static_cast<int16_t>(random.OneIn(6) ? random.Between(-3, 30) : random.Between(1, 14));
    const std::string title = random.Text(random.OneIn(8) ? 120 : 12);
    const auto len =
        static_cast<int16_t>(random.OneIn(8) ? random.Between(-5, 120) : random.Between(0, 30));
    switch (random.Between(0, 4)) {
      case 0:
        form->Add(new StringField(x, y, title, std::max<int16_t>(len, 0)));
        break;
      case 1:
        form->Add(new IntegerField(x, y, title, len, -100000, 100000));
        break;
      case 2:
        form->Add(new PaddedIntegerField(x, y, title, len, 0, 99999));
        break;
      case 3:
        form->Add(new RealField(x, y, title, len, static_cast<int16_t>(random.Between(-2, 12))));
        break;
      default: {
        const auto min = static_cast<int16_t>(random.Between(-50, 50));
        form->Add(new SliderField(x, y, title, min,
                                  static_cast<int16_t>(min + random.Between(-5, 100)),
                                  static_cast<int16_t>(random.Between(-1, 9))));
      }
    }
  }
  return form;
}

TEST(TextExport, DrawsEveryCardAsTheConsoleDoes) {
  Random random(26);
  for (int round = 0; round < 300; ++round) {
    const std::unique_ptr<Form> form = RandomForm(random);
    std::vector<std::vector<uint8_t>> records(static_cast<std::size_t>(random.Between(1, 4)));
    for (std::vector<uint8_t>& record : records) {
      record.resize(static_cast<std::size_t>(std::max<int16_t>(form->Size, 0)));
      for (uint8_t& byte : record) {
        byte = static_cast<uint8_t>(random.OneIn(3) ? random.Between(0, 255)
                                                    : random.Between('0', 'z'));
      }
    }
    const std::string expected = DrawnByTheConsole(*form, records);
    ASSERT_EQ(Exported(*form, records), expected) << "round " << round;
  }
}

}  // namespace
}  // namespace vellix::formats

// The browser's find over the largest card file there can be: 32767 cards of
// 60 fields each, searched for a text that no card holds, so that every field
// of every card is looked at. The figure to watch is the time of one search
// over string fields, the only kind vellixgen makes: it should stay well
// under 50 ms. The others show what number fields cost: nothing for a text
// with a letter in it, their conversion to text for one of digits only.
#include <benchmark/benchmark.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cards/card_list.h"
#include "cards/card_search.h"
#include "forms/form.h"
#include "forms/numeric_fields.h"
#include "forms/six_byte_real.h"
#include "forms/slider_field.h"
#include "forms/string_field.h"
#include "streams/byte_coding.h"

namespace vellix {
namespace {

constexpr int kFields = 60;
constexpr int16_t kLen = 10;

// Letters of both cases, digits and the blank, but no z or Z: the letters
// searched for end in z, so that they start matching now and then and never
// match. No number shown has seven digits in a row.
constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyABCDEFGHIJKLMNOPQRSTUVWXY0123456789 ";
constexpr const char* kLetters = "abcz";
constexpr const char* kDigits = "1234567";

enum class Kinds { kStrings, kMixed, kReals };

struct CardFile {
  std::unique_ptr<Form> form;
  std::unique_ptr<CardList> cards;
};

// Strings: 60 string fields of Len 10, each holding 5 to 10 random
// characters. Mixed: every fourth field an integer, every sixth a slider,
// the rest strings. Reals: 60 real fields with 2 decimals. Numbers random,
// of up to 5 digits.
CardFile Make(Kinds kinds) {
  std::mt19937 random(19);
  std::uniform_int_distribution<int> letter(0, static_cast<int>(sizeof kAlphabet) - 2);
  std::uniform_int_distribution<int> length(5, kLen);
  std::uniform_int_distribution<int32_t> number(-99999, 99999);
  // Each field with what writes a random value of it, as it was made.
  const auto text = [&](uint8_t* at) {
    const int n = length(random);
    at[0] = static_cast<uint8_t>(n);
    for (int k = 0; k < n; ++k) at[1 + k] = static_cast<uint8_t>(kAlphabet[letter(random)]);
  };
  const auto real = [&](uint8_t* at) {
    const auto bytes = EncodeSixByteReal(number(random) / 100.0);
    std::memcpy(at, bytes->data(), bytes->size());
  };
  const auto step = [&](uint8_t* at) { PutInt16(at, static_cast<int16_t>(number(random) % 51)); };
  const auto whole = [&](uint8_t* at) { PutInt32(at, number(random)); };
  std::vector<std::function<void(uint8_t*)>> fills;
  CardFile file{std::make_unique<Form>(1, 1, 80, 25), nullptr};
  for (int i = 0; i < kFields; ++i) {
    const auto y = static_cast<int16_t>(i % 23 + 1);
    if (kinds == Kinds::kReals) {
      file.form->Add(new RealField(1, y, "R", 12, 2));
      fills.emplace_back(real);
    } else if (kinds == Kinds::kMixed && i % 4 == 3) {
      file.form->Add(new IntegerField(1, y, "N", 11, INT32_MIN, INT32_MAX));
      fills.emplace_back(whole);
    } else if (kinds == Kinds::kMixed && i % 6 == 5) {
      file.form->Add(new SliderField(1, y, "S", 0, 50, 1));
      fills.emplace_back(step);
    } else {
      file.form->Add(new StringField(1, y, "T", kLen));
      fills.emplace_back(text);
    }
  }
  file.cards = std::make_unique<CardList>(static_cast<uint16_t>(file.form->Size));
  while (file.cards->Count < CardList::kMaxCount) {
    file.cards->Insert();
    uint8_t* at = file.cards->CurrentRecord();
    std::size_t i = 0;
    for (ListNode* p = file.form->Fields.First(); p != nullptr; p = file.form->Fields.Next(p)) {
      fills[i++](at);
      at += static_cast<const Field*>(p)->ValueSize();
    }
  }
  file.cards->Next();
  return file;
}

CardFile& File(Kinds kinds) {
  static CardFile files[] = {Make(Kinds::kStrings), Make(Kinds::kMixed), Make(Kinds::kReals)};
  return files[static_cast<int>(kinds)];
}

void Search(benchmark::State& state, Kinds kinds, const char* text) {
  CardFile& file = File(kinds);
  for (auto _ : state) {
    const std::optional<int> steps = CardSearch(*file.form, text).StepsToMatch(*file.cards);
    if (steps) state.SkipWithError("the absent text was found");
    benchmark::DoNotOptimize(steps);
  }
  state.SetItemsProcessed(state.iterations() * file.cards->Count);
}

void BM_FindLetters_StringFields(benchmark::State& state) {
  Search(state, Kinds::kStrings, kLetters);
}
void BM_FindDigits_StringFields(benchmark::State& state) {
  Search(state, Kinds::kStrings, kDigits);
}
void BM_FindLetters_MixedFields(benchmark::State& state) {
  Search(state, Kinds::kMixed, kLetters);
}
void BM_FindDigits_MixedFields(benchmark::State& state) {
  Search(state, Kinds::kMixed, kDigits);
}
void BM_FindDigits_RealFields(benchmark::State& state) {
  Search(state, Kinds::kReals, kDigits);
}

BENCHMARK(BM_FindLetters_StringFields)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindDigits_StringFields)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindLetters_MixedFields)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindDigits_MixedFields)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindDigits_RealFields)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vellix

// The browser's find over the largest card file there can be: 32767 cards of
// 60 fields each, searched for a text that no card holds, so that every field
// of every card is looked at. The figure to watch is the time of one search;
// it should stay well under 50 ms.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "browser/card_search.h"
#include "cards/card_list.h"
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

// Letters of both cases and digits, but no z or Z: the text searched for
// ends in z, so that it starts matching now and then and never matches.
constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyABCDEFGHIJKLMNOPQRSTUVWXY0123456789 ";
constexpr const char* kAbsent = "abcz";

struct CardFile {
  std::unique_ptr<Form> form;
  std::unique_ptr<CardList> cards;
};

// All string fields of Len 10, or (mixed) every fourth field an integer and
// every sixth a slider, the rest strings; each filled with 5 to 10 random
// characters or a random number.
CardFile Make(bool mixed, bool reals = false) {
  CardFile file{std::make_unique<Form>(1, 1, 80, 25), nullptr};
  for (int i = 0; i < kFields; ++i) {
    const auto y = static_cast<int16_t>(i % 23 + 1);
    if (reals) {
      file.form->Add(new RealField(1, y, "R", 12, 2));
    } else if (mixed && i % 4 == 3) {
      file.form->Add(new IntegerField(1, y, "N", 11, INT32_MIN, INT32_MAX));
    } else if (mixed && i % 6 == 5) {
      file.form->Add(new SliderField(1, y, "S", 0, 50, 1));
    } else {
      file.form->Add(new StringField(1, y, "T", kLen));
    }
  }
  file.cards = std::make_unique<CardList>(static_cast<uint16_t>(file.form->Size));
  std::mt19937 random(19);
  std::uniform_int_distribution<int> letter(0, static_cast<int>(sizeof kAlphabet) - 2);
  std::uniform_int_distribution<int> length(5, kLen);
  std::uniform_int_distribution<int32_t> number(-99999, 99999);
  while (file.cards->Count < CardList::kMaxCount) {
    file.cards->Insert();
    uint8_t* at = file.cards->CurrentRecord();
    for (ListNode* p = file.form->Fields.First(); p != nullptr; p = file.form->Fields.Next(p)) {
      const Field* field = static_cast<const Field*>(p);
      if (dynamic_cast<const StringField*>(field) != nullptr) {
        const int n = length(random);
        at[0] = static_cast<uint8_t>(n);
        for (int k = 0; k < n; ++k) at[1 + k] = static_cast<uint8_t>(kAlphabet[letter(random)]);
      } else if (reals) {
        const auto real = EncodeSixByteReal(number(random) / 100.0);
        std::memcpy(at, real->data(), real->size());
      } else if (dynamic_cast<const SliderField*>(field) != nullptr) {
        PutInt16(at, static_cast<int16_t>(number(random) % 51));
      } else {
        PutInt32(at, number(random));
      }
      at += field->ValueSize();
    }
  }
  file.cards->Next();
  return file;
}

void Search(benchmark::State& state, CardFile& file) {
  for (auto _ : state) {
    const std::optional<int> steps = CardSearch(*file.form, kAbsent).StepsToMatch(*file.cards);
    if (steps) state.SkipWithError("the absent text was found");
    benchmark::DoNotOptimize(steps);
  }
  state.SetItemsProcessed(state.iterations() * file.cards->Count);
}

void BM_FindAbsentText_StringFields(benchmark::State& state) {
  static CardFile file = Make(false);
  Search(state, file);
}

void BM_FindAbsentText_MixedFields(benchmark::State& state) {
  static CardFile file = Make(true);
  Search(state, file);
}

void BM_FindAbsentText_RealFields(benchmark::State& state) {
  static CardFile file = Make(false, true);
  Search(state, file);
}

BENCHMARK(BM_FindAbsentText_RealFields)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindAbsentText_StringFields)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindAbsentText_MixedFields)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vellix

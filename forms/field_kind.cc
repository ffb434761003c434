/*
 * Keeps one table row for each of five field kinds and answers questions about a field by finding
 * its row and calling the functions stored there. A field is matched by its exact dynamic type;
 * the row's functions then downcast without a check, so they must only get fields their row
 * describes. A layout's numbers travel as a list in the order of the row's members, which the
 * fault check and the make function both read by position. Numbers given as text go through the
 * take functions, which either accept the text or return the reason for refusing it.
 */
#include "forms/field_kind.h"

#include <array>
#include <cstring>

#include "forms/field.h"
#include "forms/number_text.h"
#include "forms/numeric_fields.h"
#include "forms/slider_field.h"
#include "forms/string_field.h"

namespace vellix {
namespace {

// Hands out a bare pointer to a new object, so whoever receives it must take ownership.
template <class Kind>
ListNode* LoadKind(Stream& stream) {
  return new Kind(stream);
}

// The cast is unchecked: the object must really be a Kind, which holds when the row was found by
// the object's own type.
template <class Kind>
void StoreKind(const ListNode& object, Stream& stream) {
  static_cast<const Kind&>(object).Store(stream);
}

// The characters of a number as its field shows it: the integers and the
// slider a minus sign and digits, the real also a point, and in exponent
// notation a blank, E (folded to e) and the exponent's sign.
constexpr std::string_view kIntegerShows = "-0123456789";
constexpr std::string_view kRealShows = "-0123456789. e+";

// Serves the string, integer, padded and real rows through their common base TextField; the
// slider's row does not use it.
int32_t LenOf(const Field& field) {
  return static_cast<const TextField&>(field).Len;
}
int32_t IntegerMinOf(const Field& field) {
  return static_cast<const IntegerField&>(field).Min;
}
int32_t IntegerMaxOf(const Field& field) {
  return static_cast<const IntegerField&>(field).Max;
}
int32_t DecimalsOf(const Field& field) {
  return static_cast<const RealField&>(field).Decimals;
}
int32_t SliderMinOf(const Field& field) {
  return static_cast<const SliderField&>(field).Min;
}
int32_t SliderMaxOf(const Field& field) {
  return static_cast<const SliderField&>(field).Max;
}
int32_t DeltaOf(const Field& field) {
  return static_cast<const SliderField&>(field).Delta;
}

// The ranges of the C++ members that a layout's numbers go into.
constexpr int32_t kShortLeast = INT16_MIN;
constexpr int32_t kShortMost = INT16_MAX;
constexpr int32_t kLongLeast = INT32_MIN;
constexpr int32_t kLongMost = INT32_MAX;

// The order of members is the order of the values passed to StringFault and MakeString, so
// values[0] is the length. Moving or adding a member means changing both functions.
constexpr KindMember kStringMembers[] = {{"length", &LenOf, kShortLeast, kShortMost}};
// Index 0 is the length, 1 the min and 2 the max, as IntegerFault and MakeInteger read them. The
// length is held to 16 bits while the bounds may use all 32.
constexpr KindMember kIntegerMembers[] = {{"length", &LenOf, kShortLeast, kShortMost},
                                          {"min", &IntegerMinOf, kLongLeast, kLongMost},
                                          {"max", &IntegerMaxOf, kLongLeast, kLongMost}};
constexpr KindMember kRealMembers[] = {{"length", &LenOf, kShortLeast, kShortMost},
                                       {"decimals", &DecimalsOf, kShortLeast, kShortMost}};
// Here min stands at index 0, not 1 as for the integer kinds; SliderFault and MakeSlider count on
// that.
constexpr KindMember kSliderMembers[] = {{"min", &SliderMinOf, kShortLeast, kShortMost},
                                         {"max", &SliderMaxOf, kShortLeast, kShortMost},
                                         {"delta", &DeltaOf, kShortLeast, kShortMost}};

// Keeps the number only between kShortLeast and kShortMost, so the range must be checked
// beforehand: 40000 would turn into -25536.
int16_t Short(int32_t value) {
  return static_cast<int16_t>(value);
}

// Equal bounds pass and leave a range of one value. The fault is laid on "min": 5 with 3 gives the
// text 5 is above "max" 3.
std::optional<MemberFault> MinAboveMax(int32_t min, int32_t max) {
  if (min <= max) return std::nullopt;
  return MemberFault{"min", std::to_string(min) + " is above \"max\" " + std::to_string(max)};
}

// Length 0 passes. The value needs one byte more than the length, and 32767 + 1 = 32768 does not
// fit the 16-bit Size, so 32766 is the longest length accepted.
std::optional<MemberFault> StringFault(std::span<const int32_t> values) {
  const int32_t length = values[0];
  if (length < 0) return MemberFault{"length", "is negative: " + std::to_string(length)};
  if (length == INT16_MAX) return MemberFault{"length", "leaves no room for the length byte"};
  return std::nullopt;
}
// Compares the bounds alone; a length of 0 or less passes, and TextWidth then reports 0 columns.
std::optional<MemberFault> IntegerFault(std::span<const int32_t> values) {
  return MinAboveMax(values[1], values[2]);
}
std::optional<MemberFault> NoFault(std::span<const int32_t> /*values*/) {
  return std::nullopt;
}
std::optional<MemberFault> SliderFault(std::span<const int32_t> values) {
  const int32_t min = values[0];
  const int32_t max = values[1];
  const int32_t delta = values[2];
  // Must come first, because the cell count below divides by delta.
  if (delta < 1) return MemberFault{"delta", "is below 1: " + std::to_string(delta)};
  // Settled before the cells are counted, so that max - min is not negative; with 16-bit members
  // it is at most 65535, far from overflowing.
  if (std::optional<MemberFault> fault = MinAboveMax(min, max)) return fault;
  // One cell for min and one for each whole step after it: 0 to 10 by 3 gives 10 / 3 + 1 = 4
  // cells.
  const int32_t cells = (max - min) / delta + 1;
  if (cells > SliderField::kMostCells) {
    return MemberFault{"delta", "gives a scale of " + std::to_string(cells) + " cells, more than " +
                                    std::to_string(SliderField::kMostCells)};
  }
  return std::nullopt;
}

std::unique_ptr<Field> MakeString(int16_t x, int16_t y, std::string_view title,
                                  std::span<const int32_t> values) {
  return std::make_unique<StringField>(x, y, title, Short(values[0]));
}
// Serves both integer kinds, whose constructors take the same arguments. Only the length is
// narrowed; min and max pass at their full 32 bits.
template <class Kind>
std::unique_ptr<Field> MakeInteger(int16_t x, int16_t y, std::string_view title,
                                   std::span<const int32_t> values) {
  return std::make_unique<Kind>(x, y, title, Short(values[0]), values[1], values[2]);
}
std::unique_ptr<Field> MakeReal(int16_t x, int16_t y, std::string_view title,
                                std::span<const int32_t> values) {
  return std::make_unique<RealField>(x, y, title, Short(values[0]), Short(values[1]));
}
std::unique_ptr<Field> MakeSlider(int16_t x, int16_t y, std::string_view title,
                                  std::span<const int32_t> values) {
  return std::make_unique<SliderField>(x, y, title, Short(values[0]), Short(values[1]),
                                       Short(values[2]));
}

// A negative Len counts as no columns.
int32_t TextWidth(const Field& field) {
  return std::max<int32_t>(static_cast<const TextField&>(field).Len, 0);
}
// A slider is as wide as its scale, whatever the number of digits SliderShown gives.
int32_t ScaleWidth(const Field& field) {
  return static_cast<const SliderField&>(field).ScaleCells();
}

std::string TextShown(const Field& field) {
  return static_cast<const TextField&>(field).GetStr();
}
std::string SliderShown(const Field& field) {
  return std::to_string(static_cast<const SliderField&>(field).StoredValue());
}

// The three readers return double so that one column of the table can hold them; a double
// represents every 32-bit integer exactly.
double IntegerNumber(const uint8_t* value, std::size_t size) {
  return IntegerValue(value, size);
}
double RealNumber(const uint8_t* value, std::size_t size) {
  return DecodeSixByteReal(RealValue(value, size));
}
double SliderNumber(const uint8_t* value, std::size_t size) {
  return SliderValue(value, size);
}

// Builds a refusal; the take functions return a default NumberRefusal when the text was taken. For
// kOffStep, `bound` carries the step and `from` the value the steps are counted from; for
// kTooWide, `bound` is the width and `shown` the text that did not fit.
NumberRefusal Refused(NumberRefusal::Reason reason, int32_t bound = 0, int32_t from = 0,
                      std::string shown = {}) {
  NumberRefusal refusal;
  refusal.reason = reason;
  refusal.bound = bound;
  refusal.from = from;
  refusal.shown = std::move(shown);
  return refusal;
}

// Lets PutStr decide first and works out a reason only after it has refused. With bounds 1 to 10,
// a refused -3 comes back as kBelow with bound 1, a refused 12 as kAbove with bound 10.
NumberRefusal TakeInteger(Field& taker, std::string_view text) {
  auto& field = static_cast<IntegerField&>(taker);
  // The qualified call keeps the padded kind's five-character rule out.
  if (field.IntegerField::PutStr(text)) return {};
  const std::optional<int32_t> value = TextToInteger(text);
  if (!value) return Refused(NumberRefusal::kNotWhole);
  // Zero is tested before the bounds, so it is taken by clearing the field even where Min is 1.
  if (*value == 0) {
    field.Clear();
    return {};
  }
  if (*value < field.Min) return Refused(NumberRefusal::kBelow, field.Min);
  return Refused(NumberRefusal::kAbove, field.Max);
}

// A miss on the quick way is not yet a refusal: an unknown or too large width, or a value that
// cannot be encoded, goes on to PutStr. Only when that refuses too is the reason worked out.
NumberRefusal TakeReal(Field& taker, std::string_view text) {
  auto& field = static_cast<RealField&>(taker);
  // The field's own PutStr writes the value's text to measure its width;
  // where the width is certain without it, the same test is made faster.
  if (const std::optional<double> value = TextToReal(text)) {
    const std::optional<std::size_t> width = ShownRealWidth(*value, field.Decimals);
    // The width is made signed for the comparison; otherwise a negative Len would be converted to
    // a huge unsigned number and any width would seem to fit.
    if (width && static_cast<int>(*width) <= field.Len) {
      if (const std::optional<SixByteReal> bytes = EncodeSixByteReal(*value)) {
        // Without a buffer ValueBytes may be null; the text then still counts as taken, with
        // nothing stored. The copy stops at the shorter of the buffer and the encoded value.
        if (field.ValueSize() > 0) {
          std::memcpy(field.ValueBytes(), bytes->data(),
                      std::min(field.ValueSize(), bytes->size()));
        }
        return {};
      }
    }
  }
  if (field.PutStr(text)) return {};
  const std::optional<double> value = TextToReal(text);
  if (!value) return Refused(NumberRefusal::kNotReal);
  // A zero is taken by clearing the field, even when PutStr has refused it.
  if (*value == 0) {
    field.Clear();
    return {};
  }
  // Any other readable number that PutStr refused is reported as too wide, with the field's width
  // (0 for a negative Len) and the text the value would need.
  return Refused(NumberRefusal::kTooWide, std::max<int32_t>(field.Len, 0), 0,
                 RealToText(*value, field.Decimals));
}

// Accepts the value (max - min) / 2, the two ends, and the steps counted from min. With 0 to 10 by
// 3, the values 0, 3, 5, 6, 9 and 10 are taken, while 7 is refused as kOffStep with step 3 from 0.
NumberRefusal TakeSlider(Field& taker, std::string_view text) {
  auto& field = static_cast<SliderField&>(taker);
  const std::optional<int32_t> value = TextToInteger(text);
  if (!value) return Refused(NumberRefusal::kNotWhole);
  const int32_t v = *value;
  const int32_t min = field.Min;
  const int32_t max = field.Max;
  // Worked out in 32 bits, since max - min can reach 65535; half of that, 32767, fits 16 bits
  // again. The result need not lie in the range: 10 to 20 gives 5, which is taken all the same.
  const int32_t cleared = (max - min) / 2;
  bool taken = v == cleared;
  if (!taken && v >= min && v <= max) {
    // The upper end is taken even when no step lands on it. Testing Delta < 1 before the remainder
    // keeps a zero Delta from dividing and lets every value in the range through.
    taken = v == max || field.Delta < 1 || (v - min) % field.Delta == 0;
    if (!taken) return Refused(NumberRefusal::kOffStep, field.Delta, min);
  }
  // Values inside the range have been taken or refused by now, so what remains lies below min or
  // above max.
  if (!taken) {
    if (v < min) return Refused(NumberRefusal::kBelow, min);
    return Refused(NumberRefusal::kAbove, max);
  }
  std::array<uint8_t, SliderField::kValueSize> bytes{};
  // The narrowing loses nothing: a taken value is either between the 16-bit bounds or half their
  // distance.
  PutInt16(bytes.data(), static_cast<int16_t>(v));
  if (field.ValueSize() > 0) {
    std::memcpy(field.ValueBytes(), bytes.data(), std::min(field.ValueSize(), bytes.size()));
  }
  return {};
}

// Reads the text without regard to any field's bounds; text that is no whole number gives nullopt,
// not 0.
std::optional<double> IntegerOfText(std::string_view text) {
  const std::optional<int32_t> value = TextToInteger(text);
  if (!value) return std::nullopt;
  return *value;
}

// PaddedIntegerField stores what IntegerField stores, by IntegerField's
// Store; its zeros in front are digits too.
const std::array<FieldKindInfo, 5> kKinds = {{
    {.kind = FieldKind::kString,
     .name = "string",
     .type = typeid(StringField),
     .value_size = 0,
     .number = false,
     .fractional = false,
     .scale = false,
     .counted_text = true,
     .right_aligned = false,
     .shows = "",
     .members = kStringMembers,
     .number_of_text = nullptr,
     .layout_fault = &StringFault,
     .make = &MakeString,
     .shown_width = &TextWidth,
     .shown = &TextShown,
     .number_value = nullptr,
     .take = nullptr,
     .load = &LoadKind<StringField>,
     .store = &StoreKind<StringField>},
    {.kind = FieldKind::kInteger,
     .name = "integer",
     .type = typeid(IntegerField),
     .value_size = IntegerField::kValueSize,
     .number = true,
     .fractional = false,
     .scale = false,
     .counted_text = false,
     .right_aligned = true,
     .shows = kIntegerShows,
     .members = kIntegerMembers,
     .number_of_text = &IntegerOfText,
     .layout_fault = &IntegerFault,
     .make = &MakeInteger<IntegerField>,
     .shown_width = &TextWidth,
     .shown = &TextShown,
     .number_value = &IntegerNumber,
     .take = &TakeInteger,
     .load = &LoadKind<IntegerField>,
     .store = &StoreKind<IntegerField>},
    {.kind = FieldKind::kPadded,
     .name = "padded",
     .type = typeid(PaddedIntegerField),
     .value_size = IntegerField::kValueSize,
     .number = true,
     .fractional = false,
     .scale = false,
     .counted_text = false,
     .right_aligned = true,
     .shows = kIntegerShows,
     .members = kIntegerMembers,
     .number_of_text = &IntegerOfText,
     .layout_fault = &IntegerFault,
     .make = &MakeInteger<PaddedIntegerField>,
     .shown_width = &TextWidth,
     .shown = &TextShown,
     .number_value = &IntegerNumber,
     .take = &TakeInteger,
     .load = &LoadKind<PaddedIntegerField>,
     .store = &StoreKind<PaddedIntegerField>},
    {.kind = FieldKind::kReal,
     .name = "real",
     .type = typeid(RealField),
     .value_size = RealField::kValueSize,
     .number = true,
     .fractional = true,
     .scale = false,
     .counted_text = false,
     .right_aligned = true,
     .shows = kRealShows,
     .members = kRealMembers,
     .number_of_text = &TextToReal,
     .layout_fault = &NoFault,
     .make = &MakeReal,
     .shown_width = &TextWidth,
     .shown = &TextShown,
     .number_value = &RealNumber,
     .take = &TakeReal,
     .load = &LoadKind<RealField>,
     .store = &StoreKind<RealField>},
    {.kind = FieldKind::kSlider,
     .name = "slider",
     .type = typeid(SliderField),
     .value_size = SliderField::kValueSize,
     .number = true,
     .fractional = false,
     .scale = true,
     .counted_text = false,
     .right_aligned = false,
     .shows = kIntegerShows,
     .members = kSliderMembers,
     .number_of_text = &IntegerOfText,
     .layout_fault = &SliderFault,
     .make = &MakeSlider,
     .shown_width = &ScaleWidth,
     .shown = &SliderShown,
     .number_value = &SliderNumber,
     .take = &TakeSlider,
     .load = &LoadKind<SliderField>,
     .store = &StoreKind<SliderField>},
}};

}  // namespace

// The span views a table that lives as long as the program, so callers may keep it.
std::span<const FieldKindInfo> FieldKinds() {
  return kKinds;
}

// Matches the exact type, not a base: a PaddedIntegerField finds its own row and never the integer
// one. A type outside the table gives null.
const FieldKindInfo* FindKind(const std::type_info& type) {
  for (const FieldKindInfo& info : kKinds) {
    if (info.type == type) return &info;
  }
  return nullptr;
}

// Applied to a reference to a polymorphic class, typeid yields the type of the actual object, not
// Field.
const FieldKindInfo* FindKind(const Field& field) {
  return FindKind(typeid(field));
}

// A field outside the table is reported as kString, so a caller that must tell the two apart needs
// FindKind and its null.
FieldKind KindOf(const Field& field) {
  const FieldKindInfo* info = FindKind(field);
  return info != nullptr ? info->kind : FieldKind::kString;
}

// The name must match exactly, including case.
std::optional<FieldKind> KindNamed(std::string_view name) {
  for (const FieldKindInfo& info : kKinds) {
    if (info.name == name) return info.kind;
  }
  return std::nullopt;
}

// Follows the order of the table: "string, integer, padded, real, slider".
std::string KindNames() {
  std::string names;
  for (const FieldKindInfo& info : kKinds) {
    if (!names.empty()) names += ", ";
    names += info.name;
  }
  return names;
}

// Gives nullopt both for a field outside the table and for a name its kind lacks, such as
// "decimals" of an integer field. The names are those of the layout members.
std::optional<int32_t> MemberOf(const Field& field, std::string_view name) {
  const FieldKindInfo* info = FindKind(field);
  if (info == nullptr) return std::nullopt;
  for (const KindMember& member : info->members) {
    if (member.name == name) return member.get(field);
  }
  return std::nullopt;
}

std::string ShownText(const Field& field) {
  const FieldKindInfo* info = FindKind(field);
  return info != nullptr ? info->shown(field) : std::string();
}

int32_t ShownWidth(const Field& field) {
  const FieldKindInfo* info = FindKind(field);
  return info != nullptr ? info->shown_width(field) : 0;
}

// Counted text needs its length byte as well: Len 20 gives 21, and a negative Len still gives 1.
// Other kinds have a fixed size, and a field outside the table gives 0.
int32_t NeededSize(const Field& field) {
  const FieldKindInfo* info = FindKind(field);
  if (info == nullptr) return 0;
  if (!info->counted_text) return info->value_size;
  // The cast relies on the string row being the only one with counted_text set. Holding Len in 32
  // bits keeps len + 1 from overflowing at 32767.
  const int32_t len = static_cast<const StringField&>(field).Len;
  return len + 1 > 1 ? len + 1 : 1;
}

// A kind without a number reader, which is the string kind, gives 0, the same as a stored zero;
// the row's `number` flag tells them apart.
double NumberValue(FieldKind kind, const uint8_t* value, std::size_t size) {
  const FieldKindInfo& info = KindInfo(kind);
  return info.number_value != nullptr ? info.number_value(value, size) : 0;
}

}  // namespace vellix

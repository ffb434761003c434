#include "forms/field_kind.h"

#include <array>

#include "forms/field.h"
#include "forms/number_text.h"
#include "forms/numeric_fields.h"
#include "forms/slider_field.h"
#include "forms/string_field.h"

namespace vellix {
namespace {

template <class Kind>
ListNode* LoadKind(Stream& stream) {
  return new Kind(stream);
}

template <class Kind>
void StoreKind(const ListNode& object, Stream& stream) {
  static_cast<const Kind&>(object).Store(stream);
}

// The characters of a number as its field shows it: the integers and the
// slider a minus sign and digits, the real also a point, and in exponent
// notation a blank, E (folded to e) and the exponent's sign.
constexpr std::string_view kIntegerShows = "-0123456789";
constexpr std::string_view kRealShows = "-0123456789. e+";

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

constexpr KindMember kStringMembers[] = {{"length", &LenOf}};
constexpr KindMember kIntegerMembers[] = {
    {"length", &LenOf}, {"min", &IntegerMinOf}, {"max", &IntegerMaxOf}};
constexpr KindMember kRealMembers[] = {{"length", &LenOf}, {"decimals", &DecimalsOf}};
constexpr KindMember kSliderMembers[] = {
    {"min", &SliderMinOf}, {"max", &SliderMaxOf}, {"delta", &DeltaOf}};

std::optional<double> IntegerOfText(std::string_view text) {
  const std::optional<int32_t> value = TextToInteger(text);
  if (!value) return std::nullopt;
  return *value;
}

// PaddedIntegerField stores what IntegerField stores, by IntegerField's
// Store; its zeros in front are digits too.
const std::array<FieldKindInfo, 5> kKinds = {{
    {FieldKind::kString, "string", typeid(StringField), 0, false, false, "", kStringMembers,
     nullptr, &LoadKind<StringField>, &StoreKind<StringField>},
    {FieldKind::kInteger, "integer", typeid(IntegerField), IntegerField::kValueSize, true, true,
     kIntegerShows, kIntegerMembers, &IntegerOfText, &LoadKind<IntegerField>,
     &StoreKind<IntegerField>},
    {FieldKind::kPadded, "padded", typeid(PaddedIntegerField), IntegerField::kValueSize, true, true,
     kIntegerShows, kIntegerMembers, &IntegerOfText, &LoadKind<PaddedIntegerField>,
     &StoreKind<PaddedIntegerField>},
    {FieldKind::kReal, "real", typeid(RealField), RealField::kValueSize, true, true, kRealShows,
     kRealMembers, &TextToReal, &LoadKind<RealField>, &StoreKind<RealField>},
    {FieldKind::kSlider, "slider", typeid(SliderField), SliderField::kValueSize, true, false,
     kIntegerShows, kSliderMembers, &IntegerOfText, &LoadKind<SliderField>,
     &StoreKind<SliderField>},
}};

}  // namespace

std::span<const FieldKindInfo> FieldKinds() {
  return kKinds;
}

const FieldKindInfo* FindKind(const std::type_info& type) {
  for (const FieldKindInfo& info : kKinds) {
    if (info.type == type) return &info;
  }
  return nullptr;
}

const FieldKindInfo* FindKind(const Field& field) {
  return FindKind(typeid(field));
}

FieldKind KindOf(const Field& field) {
  const FieldKindInfo* info = FindKind(field);
  return info != nullptr ? info->kind : FieldKind::kString;
}

std::optional<FieldKind> KindNamed(std::string_view name) {
  for (const FieldKindInfo& info : kKinds) {
    if (info.name == name) return info.kind;
  }
  return std::nullopt;
}

std::string KindNames() {
  std::string names;
  for (const FieldKindInfo& info : kKinds) {
    if (!names.empty()) names += ", ";
    names += info.name;
  }
  return names;
}

std::string ShownText(const Field& field) {
  const FieldKindInfo* info = FindKind(field);
  if (info == nullptr) return {};
  if (info->kind == FieldKind::kSlider) {
    return std::to_string(static_cast<const SliderField&>(field).StoredValue());
  }
  return static_cast<const TextField&>(field).GetStr();
}

int32_t NeededSize(const Field& field) {
  const FieldKindInfo* info = FindKind(field);
  if (info == nullptr) return 0;
  if (info->kind != FieldKind::kString) return info->value_size;
  const int32_t len = static_cast<const StringField&>(field).Len;
  return len + 1 > 1 ? len + 1 : 1;
}

double NumberValue(FieldKind kind, const uint8_t* value, std::size_t size) {
  switch (kind) {
    case FieldKind::kInteger:
    case FieldKind::kPadded:
      return IntegerValue(value, size);
    case FieldKind::kReal:
      return DecodeSixByteReal(RealValue(value, size));
    case FieldKind::kSlider:
      return SliderValue(value, size);
    case FieldKind::kString:
      break;
  }
  return 0;
}

}  // namespace vellix

// The kind table's answers that layouts, the card list and the tool ask:
// the field a kind makes of its members' values, which values make none,
// and the cells a value takes.
#include "forms/field_kind.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "forms/field.h"

namespace vellix {
namespace {

struct Made {
  FieldKind kind;
  std::vector<int32_t> values;  // in the order of the kind's members
  int32_t shown_width;
};

TEST(FieldKindTest, EachKindMakesAFieldOfItsOwnRowWhoseMembersReadBack) {
  const std::vector<Made> cases = {
      {FieldKind::kString, {12}, 12},
      {FieldKind::kString, {-3}, 0},
      {FieldKind::kInteger, {6, -5, 100}, 6},
      {FieldKind::kPadded, {5, 0, 99999}, 5},
      {FieldKind::kReal, {9, 2}, 9},
      // (20 - 10) / 3 + 1 cells.
      {FieldKind::kSlider, {10, 20, 3}, 4},
  };
  for (const Made& c : cases) {
    const FieldKindInfo& info = KindInfo(c.kind);
    SCOPED_TRACE(std::string(info.name));
    ASSERT_EQ(info.members.size(), c.values.size());
    const std::unique_ptr<Field> field = info.make(3, 4, "Title", c.values);
    EXPECT_EQ(FindKind(*field), &info);
    EXPECT_EQ(field->X, 3);
    EXPECT_EQ(field->Y, 4);
    std::vector<int32_t> read;
    for (const KindMember& member : info.members) {
      read.push_back(member.get(*field));
      EXPECT_EQ(MemberOf(*field, member.name), member.get(*field)) << member.name;
    }
    EXPECT_EQ(read, c.values);
    EXPECT_EQ(MemberOf(*field, "colour"), std::nullopt);
    EXPECT_EQ(ShownWidth(*field), c.shown_width);
  }
}

struct Fault {
  FieldKind kind;
  std::vector<int32_t> values;
  std::string member;  // empty: the values make a field
  std::string reason;
};

TEST(FieldKindTest, LayoutFaultsNameTheMemberAndWhy) {
  const std::vector<Fault> cases = {
      {FieldKind::kString, {0}, "", ""},
      {FieldKind::kString, {32766}, "", ""},
      {FieldKind::kString, {-1}, "length", "is negative: -1"},
      {FieldKind::kString, {32767}, "length", "leaves no room for the length byte"},
      {FieldKind::kInteger, {5, 7, 7}, "", ""},
      {FieldKind::kInteger, {5, 8, 7}, "min", "8 is above \"max\" 7"},
      {FieldKind::kPadded, {5, 0, -1}, "min", "0 is above \"max\" -1"},
      {FieldKind::kReal, {-4, -9}, "", ""},
      {FieldKind::kSlider, {0, 78, 1}, "", ""},
      {FieldKind::kSlider, {0, 79, 1}, "delta", "gives a scale of 80 cells, more than 79"},
      {FieldKind::kSlider, {5, 3, 1}, "min", "5 is above \"max\" 3"},
      // The step is looked at before the limits.
      {FieldKind::kSlider, {5, 3, 0}, "delta", "is below 1: 0"},
      {FieldKind::kSlider, {-32768, 32767, 1000}, "", ""},
  };
  for (const Fault& c : cases) {
    const std::optional<MemberFault> fault = KindInfo(c.kind).layout_fault(c.values);
    SCOPED_TRACE(std::string(KindName(c.kind)) + " " + c.reason);
    if (c.member.empty()) {
      EXPECT_EQ(fault, std::nullopt);
      continue;
    }
    ASSERT_NE(fault, std::nullopt);
    EXPECT_EQ(fault->member, c.member);
    EXPECT_EQ(fault->reason, c.reason);
  }
}

}  // namespace
}  // namespace vellix

/*
 * Names fields in two steps: BaseFieldName cuts one title down to its base, and FieldNames settles
 * repeats against the names given so far, so the result depends on form order.
 */
#include "forms/field_names.h"

#include <algorithm>

namespace vellix {
namespace {

// The four-iterator equal also compares lengths, so a code 0 matches a blank but not a missing
// character.
bool ShowSame(std::string_view a, std::string_view b) {
  const auto shown = [](char c) { return c == '\0' ? ' ' : c; };
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [&](char x, char y) { return shown(x) == shown(y); });
}

}  // namespace

std::string BaseFieldName(std::string_view title, std::size_t place) {
  // For an all-blank title first moves to the end, since substr throws when started at npos.
  std::size_t first = title.find_first_not_of(' ');
  if (first == std::string_view::npos) first = title.size();
  const std::size_t last = title.find_last_not_of(' ');
  std::string_view name =
      title.substr(first, last == std::string_view::npos ? 0 : last + 1 - first);
  if (!name.empty() && name.back() == ':') {
    name.remove_suffix(1);
    const std::size_t end = name.find_last_not_of(' ');
    name = name.substr(0, end == std::string_view::npos ? 0 : end + 1);
  }
  if (name.empty()) return "Field " + std::to_string(place);
  return std::string(name);
}

std::vector<std::string> FieldNames(const Form& form) {
  std::vector<std::string> names;
  for (ListNode* node = form.Fields.First(); node != nullptr; node = form.Fields.Next(node)) {
    const auto& field = static_cast<const Field&>(*node);
    const std::string base = BaseFieldName(field.TitleText(), names.size() + 1);
    const auto taken = [&](const std::string& name) {
      return std::any_of(names.begin(), names.end(),
                         [&](const std::string& other) { return ShowSame(other, name); });
    };
    std::string name = base;
    // Each try extends base, not the last try: titles "A", "A 2", "A" give "A", "A 2", "A 3".
    for (std::size_t repeat = 2; taken(name); ++repeat) name = base + " " + std::to_string(repeat);
    names.push_back(std::move(name));
  }
  return names;
}

}  // namespace vellix

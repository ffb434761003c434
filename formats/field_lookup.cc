#include "formats/field_lookup.h"

#include "codepage/cp437.h"
#include "formats/format_error.h"
#include "formats/value_parse.h"

namespace vellix::formats {
namespace {

// The name as the export would have made it of a title of that text.
std::string_view Trimmed(std::string_view name) {
  const auto trim = [](std::string_view text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return std::string_view();
    return text.substr(first, text.find_last_not_of(' ') + 1 - first);
  };
  name = trim(name);
  if (!name.empty() && name.back() == ':') name = trim(name.substr(0, name.size() - 1));
  return name;
}

// The name in code page 437 with each letter folded to its partner of the
// other case, as the search folds; empty for a name the code page cannot
// hold, which then finds no field by its case either.
std::string Folded(std::string_view name) {
  std::string cp437;
  if (!ToCp437(name, cp437).empty()) return {};
  for (char& c : cp437) c = static_cast<char>(cp437::FoldCase(static_cast<uint8_t>(c)));
  return cp437;
}

int Exactly(const std::vector<Column>& columns, std::string_view name) {
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (columns[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

int ColumnIndexNamed(const std::vector<Column>& columns, std::string_view name) {
  if (const int exact = Exactly(columns, name); exact >= 0) return exact;
  const std::string_view trimmed = Trimmed(name);
  if (const int exact = Exactly(columns, trimmed); exact >= 0) return exact;
  if (trimmed.empty()) return -1;
  const std::string folded = Folded(trimmed);
  if (folded.empty()) return -1;
  int found = -1;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (Folded(columns[i].name) != folded) continue;
    if (found >= 0) return -1;
    found = static_cast<int>(i);
  }
  return found;
}

std::string FieldList(const std::vector<Column>& columns) {
  std::string list;
  for (const Column& column : columns) {
    if (HoldsNothing(column)) continue;
    if (!list.empty()) list.append(", ");
    list.append(column.name);
  }
  return list.empty() ? "none" : list;
}

std::string NoFieldNamed(const std::vector<Column>& columns, std::string_view name) {
  std::string message = "no field is named \"";
  message.append(ShownInMessage(name)).append("\"; the fields are ");
  return message.append(FieldList(columns));
}

const Column& ColumnNamed(const std::vector<Column>& columns, std::string_view name,
                          const std::string& file) {
  const int index = ColumnIndexNamed(columns, name);
  if (index < 0) throw FormatError(file + ": " + NoFieldNamed(columns, name));
  return columns[static_cast<std::size_t>(index)];
}

}  // namespace vellix::formats

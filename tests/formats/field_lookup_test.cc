#include "formats/field_lookup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/format_error.h"

namespace vellix::formats {
namespace {

std::vector<Column> ColumnsNamed(const std::vector<std::string>& names) {
  std::vector<Column> columns;
  for (const std::string& name : names)
    columns.push_back({name, FieldKind::kString, nullptr, 0, 10});
  return columns;
}

// Each name a person may type against the columns of one form, and the
// column it must find (-1: none). A name that two columns match only
// without regard to case must find neither: taking one of them would set or
// export the wrong field without a word.
TEST(FieldLookup, FindsExactlyTrimmedThenCaseBlindButNeverGuesses) {
  struct Case {
    std::vector<std::string> columns;
    std::string name;
    int found;
  };
  const Case cases[] = {
      {{"Name", "Town"}, "Town", 1},      {{"Name", "Town"}, "  Town : ", 1},
      {{"Name", "Town"}, "town", 1},      {{"Name", "Town"}, "TOWN:", 1},
      {{"Name", "NAME"}, "NAME", 1},      {{"Name", "NAME"}, "Name", 0},
      {{"Name", "NAME"}, "name", -1},     {{"Name", "NAME"}, " name :", -1},
      {{"Straße", "Ort"}, "STRASSE", -1}, {{"Ärger", "Ort"}, "ärger", 0},
      {{"Name", "Town"}, "", -1},         {{"Name", "Town"}, " : ", -1},
      {{"Name", "Town"}, "Nmae", -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ColumnIndexNamed(ColumnsNamed(c.columns), c.name), c.found) << '"' << c.name << '"';
  }
}

TEST(FieldLookup, ARefusedNameListsTheFieldsItCouldHaveBeen) {
  const std::vector<Column> columns = ColumnsNamed({"Name", "NAME", "Town"});
  try {
    ColumnNamed(columns, "name", "c.crd");
    FAIL() << "a name two fields match only without case was taken";
  } catch (const FormatError& error) {
    EXPECT_STREQ(error.what(),
                 "c.crd: no field is named \"name\"; the fields are Name, NAME, Town");
  }
}

}  // namespace
}  // namespace vellix::formats

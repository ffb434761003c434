// The one way a field is found by a name that a person or another program
// gives it: a header of CSV or TSV, a JSON key, a recfile's field name,
// --field and --by.
//
// A name finds the column of exactly that name; else, with the blanks
// around it and one trailing ":" (and the blanks before it) left out, as
// the export names a title, the column of that name; else the one column
// whose name is that without regard to case (a code page 437 letter and
// its partner of the other case, as the search folds them). Where two columns differ only
// in case, the case-blind step finds none rather than guess.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "formats/field_values.h"

namespace vellix::formats {

// The index of the column `name` finds in `columns`, or -1.
int ColumnIndexNamed(const std::vector<Column>& columns, std::string_view name);

// The refusal of a name that finds no column, one line with the name
// escaped: `no field is named "Nmae"; the fields are Name, Town, Born`.
// The columns that hold nothing (HoldsNothing) are not listed.
std::string NoFieldNamed(const std::vector<Column>& columns, std::string_view name);

// The names of the columns that hold something, "Name, Town, Born", or
// "none".
std::string FieldList(const std::vector<Column>& columns);

// The column `name` finds, for an option of a command on the card file
// `file`; throws FormatError "FILE: no field is named ..." otherwise.
const Column& ColumnNamed(const std::vector<Column>& columns, std::string_view name,
                          const std::string& file);

}  // namespace vellix::formats

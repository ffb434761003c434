// A field's name, the same in the browser's card list and in every file
// that vellixtool writes: the title with leading and trailing blanks
// removed, then one trailing ":" and the blanks before it ("Name: " gives
// "Name", " Total : " gives "Total", "Ratio::" gives "Ratio:"). An empty
// name becomes "Field N", N the field's 1-based place. A name already taken
// by an earlier field gets " 2", " 3", ... (the first of these that is still
// free), so that every name of a form is unique.
//
// Names are CP437, as titles are. Code 0 shows as a blank wherever text
// leaves the program, so two names that differ only there count as the
// same.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "forms/form.h"

namespace vellix {

// The name of a title before repeats are resolved; `place` is 1-based.
std::string BaseFieldName(std::string_view title, std::size_t place);

// The names of the form's fields in form order.
std::vector<std::string> FieldNames(const Form& form);

}  // namespace vellix

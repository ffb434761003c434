// The options of the one value reading (formats/value_parse.h, ValueOptions) on
// the command line, the same for every command that takes values:
// --transliterate, --flatten, --truncate, --decimal C and --thousands C.
#pragma once

#include <optional>
#include <string>

#include "formats/value_parse.h"

namespace CLI {
class App;
}

namespace vellix::tool {

// --decimal and --thousands as given, read by ReadNumberSigns; an empty
// text given is refused as any other sign not taken.
struct NumberSignTexts {
  std::optional<std::string> decimal;
  std::optional<std::string> thousands;
};

// Declares the options on `command`; `values` and `signs` must outlive it.
void AddValueOptions(CLI::App& command, formats::ValueOptions& values, NumberSignTexts& signs);

// --decimal and --thousands into `values`; true when the decimal sign was
// given, by --decimal or by a --thousands of '.' or ',' (which leaves the
// other sign for decimals). Throws CommandError for a sign that is not
// taken and for one sign given for both.
bool ReadNumberSigns(const NumberSignTexts& signs, formats::ValueOptions& values);

// What the options changed, on standard error once every value was read
// ("2 values transliterated to code page 437", "1 value cut to its field's
// length"); nothing where nothing changed.
void NoteValueChanges(const formats::ValueChanges& changes);

}  // namespace vellix::tool

/*
 * Declares the options that steer how commands read values, checks the sign texts and reports what
 * the reading changed. AddValueOptions ties the options to the caller's storage, which parsing
 * fills. ReadNumberSigns then has to run before values are read, since until then the signs are
 * mere text. NoteValueChanges comes after the reading.
 */
#include "tool/value_options.h"

#include <CLI/CLI.hpp>
#include <cstdio>

#include "formats/words.h"
#include "tool/commands.h"

namespace vellix::tool {

using namespace formats;

void AddValueOptions(CLI::App& command, ValueOptions& values, NumberSignTexts& signs) {
  command.add_option("--decimal", signs.decimal,
                     "a real's decimal sign, . or ,; by default a point (for import, a comma "
                     "when ';' is between CSV values)");
  command.add_option("--thousands", signs.thousands,
                     "what groups the digits of numbers: . or , or ' or a blank; by default "
                     "nothing");
  command.add_flag("--transliterate", values.transliterate,
                   "replace characters that code page 437 lacks by their nearest text in it");
  command.add_flag("--flatten", values.flatten,
                   "take each line end and tab inside a value as one blank");
  command.add_flag("--truncate", values.truncate,
                   "cut a text longer than its field to the field's length");
}

bool ReadNumberSigns(const NumberSignTexts& signs, ValueOptions& values) {
  bool given = false;
  if (signs.decimal) {
    const std::string& sign = *signs.decimal;
    // Comparing whole texts refuses an empty or a longer one, so sign[0] below is the entire sign.
    if (sign != "." && sign != ",") throw CommandError("--decimal takes . or ,: " + Quoted(sign));
    values.decimal = sign[0];
    given = true;
  }
  if (signs.thousands) {
    const std::string& sign = *signs.thousands;
    if (sign != "." && sign != "," && sign != "'" && sign != " ") {
      throw CommandError("--thousands takes . or , or ' or a blank: " + Quoted(sign));
    }
    values.thousands = sign[0];
    // A --thousands of . alone makes the decimal sign a comma, so that 1.234,5 can be read. An
    // explicit --decimal is left as given, and ' or a blank does not touch the decimal sign.
    if (!given && (sign == "." || sign == ",")) {
      values.decimal = sign == "." ? ',' : '.';
      given = true;
    }
  }
  // Tested once both signs are settled, so a comma given for both is refused here.
  if (values.thousands == values.decimal) {
    throw CommandError("--decimal and --thousands give the same sign: " +
                       Quoted(std::string(1, values.decimal)));
  }
  return given;
}

void NoteValueChanges(const ValueChanges& changes) {
  if (changes.transliterated > 0) {
    std::fprintf(stderr, "%s transliterated to code page 437\n",
                 Counted(changes.transliterated, "value").c_str());
  }
  if (changes.cut > 0) {
    std::fprintf(stderr, "%s cut to %s field's length\n", Counted(changes.cut, "value").c_str(),
                 changes.cut == 1 ? "its" : "their");
  }
}

}  // namespace vellix::tool

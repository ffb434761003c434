// Characters that code page 437 lacks, replaced by their nearest text in
// it (Ż Z, ł l, ø o, € EUR, “ ” ", – -), by ICU's transliterator: iconv's
// //TRANSLIT depends on the locale and gives "?" in the C locale.
#pragma once

#include <string>
#include <string_view>

namespace vellix::formats {

// `utf8` into `out` with each character that code page 437 lacks replaced;
// true when one was. The format characters that show nothing (U+FEFF
// inside a text, U+00AD, U+200B to U+200F, U+2060 to U+2064) are left out.
// A character without a replacement all in code page
// 437 is kept as it is (and refused where the value is taken), as are
// bytes that are not UTF-8.
bool TransliterateToCp437(std::string_view utf8, std::string& out);

}  // namespace vellix::formats

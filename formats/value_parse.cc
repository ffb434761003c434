#include "formats/value_parse.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "codepage/cp437.h"
#include "formats/format_error.h"
#include "formats/transliteration.h"
#include "formats/words.h"
#include "forms/field_kind.h"
#include "forms/number_text.h"
#include "forms/text_field.h"
#include "streams/byte_coding.h"

namespace vellix::formats {
namespace {

std::string RealReason(std::string_view text) {
  std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return "an empty text is not a number";
  std::string_view rest = text.substr(first);
  if (!rest.empty() && rest.front() == '+') rest.remove_prefix(1);
  double value = 0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
  // from_chars reads "NaN" and "inf", which no field shows.
  if (!std::isfinite(value) || end != rest.data() + rest.size() ||
      (error != std::errc() && error != std::errc::result_out_of_range)) {
    return Quoted(text) + " is not a number";
  }
  const std::size_t e = rest.find_first_of("eE");
  if (e != std::string_view::npos) {
    int exponent = 0;
    std::string_view digits = rest.substr(e + 1);
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    const auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), exponent);
    if (parsed.ec != std::errc() || exponent < -63 || exponent > 63) {
      return Quoted(text) + " has an exponent outside -63 to 63";
    }
  }
  if (error == std::errc::result_out_of_range && std::fabs(value) < 1) {
    return Quoted(text) + " is not a number";
  }
  return Quoted(text) + " is too large for a real (at most about 1.7E+38)";
}

// The words of a number kind's refusal of `text`.
std::string NumberReason(const NumberRefusal& refusal, std::string_view text) {
  switch (refusal.reason) {
    case NumberRefusal::kTaken:
      return {};
    case NumberRefusal::kNotWhole:
      return Quoted(text) + " is not a whole number";
    case NumberRefusal::kNotReal:
      return RealReason(text);
    case NumberRefusal::kBelow:
      return Quoted(text) + " is below the lowest value, " + std::to_string(refusal.bound);
    case NumberRefusal::kAbove:
      return Quoted(text) + " is above the highest value, " + std::to_string(refusal.bound);
    case NumberRefusal::kOffStep:
      return Quoted(text) + " is not on a step of " + std::to_string(refusal.bound) + " from " +
             std::to_string(refusal.from);
    case NumberRefusal::kTooWide:
      return Quoted(text) + " shows as " + refusal.shown + ", more than the field's " +
             Counted(static_cast<std::size_t>(refusal.bound), "character");
  }
  return {};
}

}  // namespace

std::string ToCp437(std::string_view utf8, std::string& cp437) {
  cp437.clear();
  for (std::size_t pos = 0; pos < utf8.size();) {
    const std::size_t start = pos;
    const char32_t code_point = cp437::DecodeUtf8(utf8, pos);
    const bool malformed = code_point == U'\uFFFD' && utf8.substr(start, pos - start) != "\uFFFD";
    if (malformed) return std::string(kNotUtf8);
    const std::optional<uint8_t> code = cp437::FromUnicode(code_point);
    if (!code) {
      char name[16];
      std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(code_point));
      return std::string("the character ") + std::string(utf8.substr(start, pos - start)) + " (" +
             name + ") is not in code page 437";
    }
    cp437.push_back(static_cast<char>(*code));
  }
  return {};
}

std::string Quoted(std::string_view text) {
  // Appended piece by piece: a literal in front of a temporary string makes
  // g++ warn at Release of an overlap that cannot happen.
  std::string quoted(1, '"');
  quoted.append(ShownInMessage(text)).push_back('"');
  return quoted;
}

std::string ShownInMessage(std::string_view text) {
  constexpr std::size_t kMostShown = 40;  // characters
  std::string out;

  std::size_t characters = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    if (++characters > kMostShown) {
      out += "...";
      break;
    }
    const std::size_t start = pos;
    const char32_t code_point = cp437::DecodeUtf8(text, pos);
    const std::string_view bytes = text.substr(start, pos - start);
    char escaped[12];
    if (code_point == U'\n') {
      out += "\\n";
    } else if (code_point == U'\r') {
      out += "\\r";
    } else if (code_point == U'\t') {
      out += "\\t";
    } else if (code_point < 0x20 || code_point == 0x7F ||
               (code_point == U'\uFFFD' && bytes != "\uFFFD")) {
      // A control, or a byte that is no UTF-8 (a terminal would take it as
      // the start of something).
      std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(bytes[0]));
      out += escaped;
    } else if ((code_point >= 0x80 && code_point <= 0x9F) || code_point == U'\uFEFF') {
      // C1 controls move terminals as C0 ones do; a byte order mark shows
      // as nothing.
      std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(code_point));
      out += escaped;
    } else {
      out.append(bytes);
    }
  }
  return out;
}

std::string PutValue(Field& field, FieldKind kind, std::string_view text) {
  bool cut = false;
  return PutValue(field, kind, text, false, cut);
}

std::string PutValue(Field& field, FieldKind kind, std::string_view text, bool truncate,
                     bool& cut) {
  cut = false;
  const FieldKindInfo& info = KindInfo(kind);
  if (info.take != nullptr) return NumberReason(info.take(field, text), text);
  // The string: its text is its value.
  auto& string_field = static_cast<TextField&>(field);
  const std::size_t most =
      std::min<std::size_t>(std::max<int16_t>(string_field.Len, 0), kMaxFieldText);
  const auto too_long = [&](std::size_t characters) {
    return Quoted(text) + " has " + Counted(characters, "character") + ", more than the field's " +
           std::to_string(most);
  };
  // ASCII is its own code page 437 text, which most values are.
  if (std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; })) {
    if (text.size() > most) {
      if (!truncate) return too_long(text.size());
      cut = true;
      text = text.substr(0, most);
    }
    string_field.PutStr(text);
    return {};
  }
  std::string cp437;
  if (std::string reason = ToCp437(text, cp437); !reason.empty()) return reason;
  // Code page 437 has one byte for each character.
  if (cp437.size() > most) {
    if (!truncate) return too_long(cp437.size());
    cut = true;
    cp437.resize(most);
  }
  string_field.PutStr(cp437);
  return {};
}

namespace {

// The control character that `text` holds first, as a refusal's words, or
// empty. C1 controls are the UTF-8 of U+0080 to U+009F.
std::string ControlIn(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    unsigned code = 0x100;
    if (c < 0x20 || c == 0x7F) {
      code = c;
    } else if (c == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) code = next;
    }
    if (code == 0x100) continue;
    if (code == '\n' || code == '\r') return "holds a line end";
    if (code == '\t') return "holds a tab";
    if (code == 0) return "holds a NUL";
    char name[48];
    std::snprintf(name, sizeof name, "holds the control character U+%04X", code);
    return name;
  }
  return {};
}

bool HasControlByte(std::string_view text) {
  for (const char c : text) {
    const auto code = static_cast<unsigned char>(c);
    if (code < 0x20 || code == 0x7F || code == 0xC2) return true;
  }
  return false;
}

// Each line end (CR, LF, CRLF) and tab as one blank.
void Flatten(std::string_view text, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    out.push_back(c == '\r' || c == '\n' || c == '\t' ? ' ' : c);
  }
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// A number's text as the fields' conversions read it: the grouping taken
// out between digits, a decimal comma made a point. False when nothing
// changed.
bool PlainNumber(std::string_view text, bool real, char decimal, char thousands, std::string& out) {
  out.clear();
  bool changed = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool between = i > 0 && IsDigit(text[i - 1]);
    // A blank groups as a no-break space does, and as a narrow one.
    std::size_t group = 0;
    if (thousands != 0 && text[i] == thousands) {
      group = 1;
    } else if (thousands == ' ' && text.substr(i, 2) == "\xC2\xA0") {
      group = 2;
    } else if (thousands == ' ' && text.substr(i, 3) == "\xE2\x80\xAF") {
      group = 3;
    }
    // Only a group of three digits is taken for one: "1.5" is no grouping.
    const auto group_of_three = [&] {
      const std::size_t from = i + group;
      return from + 3 <= text.size() && IsDigit(text[from]) && IsDigit(text[from + 1]) &&
             IsDigit(text[from + 2]) && (from + 3 == text.size() || !IsDigit(text[from + 3]));
    };
    // Nor does a grouping begin with a zero ("0.125").
    const auto leading_zero = [&] {
      std::size_t from = i;
      while (from > 0 && IsDigit(text[from - 1])) --from;
      return !changed && text[from] == '0';
    };
    if (group > 0 && between && group_of_three() && leading_zero()) {
      out.assign(text);
      return false;
    }
    if (group > 0 && between && group_of_three()) {
      i += group - 1;
      changed = true;
      continue;
    }
    // A sign between digits that groups no three of them ("1.234.56"): the
    // text is no grouped number, and is read as it stands.
    if (group > 0 && between && i + group < text.size() && IsDigit(text[i + group])) {
      out.assign(text);
      return false;
    }
    out.push_back(text[i]);
  }
  if (real && decimal == ',') {
    const std::size_t comma = out.find(',');
    if (comma != std::string::npos && out.find(',', comma + 1) == std::string::npos &&
        out.find('.') == std::string::npos) {
      out[comma] = '.';
      changed = true;
    }
  }
  return changed;
}

// For a refused real: the options that would read it, as a hint.
std::string NumberHint(std::string_view text, const ValueOptions& options) {
  std::string plain;
  const auto reads = [&](char decimal, char thousands) {
    return PlainNumber(text, true, decimal, thousands, plain) && TextToReal(plain).has_value();
  };
  // With commas grouping the digits, --decimal , would be refused.
  if (options.decimal != ',' && options.thousands != ',' && reads(',', options.thousands)) {
    return " (with decimal commas, pass --decimal ,)";
  }
  // Named only for digits that it groups ("1,5" has none).
  const auto groups = [&](char thousands) {
    return PlainNumber(text, false, '.', thousands, plain);
  };
  // --thousands . reads a decimal comma too.
  if (options.thousands != '.' && groups('.') && reads(',', '.')) {
    return " (with grouped digits, pass --thousands .)";
  }
  if (options.decimal == '.' && options.thousands != ',' && reads('.', ',')) {
    return " (with grouped digits, pass --thousands ,)";
  }
  return {};
}

// Whether --transliterate writes the first character of `text` that code
// page 437 lacks, the one that a refusal names.
bool Transliterates(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    if (cp437::FromUnicode(cp437::DecodeUtf8(text, pos))) continue;
    std::string letters;
    try {
      return TransliterateToCp437(text.substr(start, pos - start), letters);
    } catch (const FormatError&) {
      // Without its library --transliterate tells so itself.
      return true;
    }
  }
  return false;
}

// The way out that a reason for refusing `text` has, when the option that
// gives it is not on.
std::string Hint(const std::string& reason, std::string_view text, const ValueOptions& options) {
  const auto ends = [&](std::string_view end) {
    return reason.size() >= end.size() &&
           reason.compare(reason.size() - end.size(), end.size(), end.data(), end.size()) == 0;
  };
  if (!options.transliterate && ends("is not in code page 437") && Transliterates(text)) {
    return " (pass --transliterate to write it in letters that are)";
  }
  if (!options.flatten && ends("holds a line end")) {
    return " (pass --flatten to make line ends blanks)";
  }
  if (!options.flatten && ends("holds a tab")) return " (pass --flatten to make tabs blanks)";
  // A text too long ends in its field's length ("... has 99 characters,
  // more than the field's 50"), a real too wide in "characters": read from
  // the end, so that the words of the value itself tell nothing.
  constexpr std::string_view kMore = ", more than the field's ";
  const std::size_t length = reason.find_last_not_of("0123456789") + 1;
  if (!options.truncate && length < reason.size() && length >= kMore.size() &&
      reason.compare(length - kMore.size(), kMore.size(), kMore.data(), kMore.size()) == 0) {
    return " (pass --truncate to cut values to their field)";
  }
  return {};
}

}  // namespace

bool IsUtf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    if (cp437::DecodeUtf8(text, pos) == U'\uFFFD' && text.substr(start, pos - start) != "\uFFFD") {
      return false;
    }
  }
  return true;
}

std::string ReadValue(Field& field, FieldKind kind, std::string_view text,
                      const ValueOptions& options, ValueChanges& changes) {
  std::string flat;
  if (HasControlByte(text)) {
    if (options.flatten) {
      Flatten(text, flat);
      text = flat;
    }
    if (std::string control = ControlIn(text); !control.empty()) {
      std::string reason = Quoted(text) + " " + control;
      return reason + Hint(reason, text, options);
    }
  }
  std::string transliterated;
  const FieldKindInfo& info = KindInfo(kind);
  if (options.transliterate && !info.number && TransliterateToCp437(text, transliterated)) {
    ++changes.transliterated;
    text = transliterated;
  }
  const std::string_view given = text;
  std::string plain;
  const bool real = info.fractional;
  if (info.number && (options.thousands != 0 || (real && options.decimal == ',')) &&
      PlainNumber(text, real, options.decimal, options.thousands, plain)) {
    text = plain;
  }
  bool cut = false;
  std::string reason = PutValue(field, kind, text, options.truncate, cut);
  if (cut) ++changes.cut;
  if (reason.empty()) return reason;
  // The refusal quotes the value as it was given.
  if (text.data() != given.data()) {
    const std::string read = Quoted(text);
    if (reason.rfind(read, 0) == 0) reason.replace(0, read.size(), Quoted(given));
  }
  if (real && reason == Quoted(given) + " is not a number")
    return reason + NumberHint(given, options);
  return reason + Hint(reason, text, options);
}

}  // namespace vellix::formats

/*
 * Turns a stream of bytes into vCards, one for each call of Next. The bytes pass three stages:
 * Physical takes a line from lines_, Logical joins to it the lines that continue it, and Parse
 * cuts the result into group, name, parameters and decoded value. Unfolding has to look one
 * physical line ahead, so ahead_, ahead_cut_ and have_ahead_ carry that line from one Logical call
 * to the next, and nothing else may read lines_ in between. A VcardError bears the number of the
 * physical line where the logical line began. UnescapedText and Components are left to the caller,
 * who knows the property.
 */
#include "formats/vcard_reader.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "codepage/cp437.h"
#include "formats/value_parse.h"
#include "formats/words.h"

namespace vellix::formats {
namespace {

char Upper(char c) {
  return AsciiUpper(c);
}

std::string Uppered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = Upper(c);
  return out;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The place of the first ":" that is not inside a quoted parameter value.
std::size_t ValueColon(std::string_view line) {
  // Each double quote toggles the state: in TEL;X="a:b":12 the colon between the quotes is passed
  // over and the one before 12 is found. A quote that is never closed hides the colons after it,
  // and the result can be npos.
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') quoted = !quoted;
    if (line[i] == ':' && !quoted) return i;
  }
  return std::string_view::npos;
}

// `text` split at `separator` where it is not inside double quotes.
std::vector<std::string_view> SplitOutsideQuotes(std::string_view text, char separator) {
  // There is at least one part, since the rest after the last separator is pushed even when empty;
  // Parse relies on that for words.front(). "a;;b" gives "a", "" and "b". The parts are views into
  // `text` and keep their quotes.
  std::vector<std::string_view> parts;
  bool quoted = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '"') quoted = !quoted;
    if (text[i] == separator && !quoted) {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  parts.push_back(text.substr(start));
  return parts;
}

// A parameter value without its quotes, with ^n, ^^ and ^' read.
std::string ParameterValue(std::string_view text) {
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    text = text.substr(1, text.size() - 2);
  }
  std::string out;
  // The two characters of a pair are used up together, so ^^n gives ^n and not a line feed. A ^
  // before another character, or at the end, stays as it is.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '^' && i + 1 < text.size()) {
      const char next = text[i + 1];
      if (next == 'n' || next == 'N' || next == '^' || next == '\'') {
        out.push_back(next == '^' ? '^' : next == '\'' ? '"' : '\n');
        ++i;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

bool IsEncodingName(std::string_view word) {
  return word == "QUOTED-PRINTABLE" || word == "BASE64" || word == "8BIT" || word == "7BIT" ||
         word == "B";
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  const char upper = Upper(c);
  if (upper >= 'A' && upper <= 'F') return upper - 'A' + 10;
  return -1;
}

std::string QuotedPrintable(std::string_view text) {
  std::string out;
  // A "=" without two hex digits after it is kept as text. "=C3" gives the byte 12 * 16 + 3 = 195;
  // "=ZZ", or "=4" at the end, stays unchanged.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '=' && i + 2 < text.size()) {
      const int high = HexDigit(text[i + 1]);
      const int low = HexDigit(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

// Windows-1252 in 0x80 to 0x9F, where ISO-8859-1 has control codes; the
// codes it leaves out are taken as those control codes.
constexpr std::array<char32_t, 32> kWindows1252 = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

std::string Widened(std::string_view text, bool windows) {
  std::string out;
  // The cast comes first because char may be signed, and a negative value would pass for ASCII.
  // Byte 0x80 gives U+20AC when `windows` is set, else U+0080; from 0xA0 on, the byte is the code
  // point either way.
  for (const char c : text) {
    const auto code = static_cast<unsigned char>(c);
    if (code < 0x80) {
      out.push_back(c);
    } else {
      cp437::AppendUtf8(out, windows && code < 0xA0 ? kWindows1252[code - 0x80] : char32_t{code});
    }
  }
  return out;
}

}  // namespace

bool VcardProperty::Has(std::string_view parameter, std::string_view wanted) const {
  return std::any_of(parameters.begin(), parameters.end(), [&](const VcardParameter& p) {
    return p.name == parameter && std::any_of(p.values.begin(), p.values.end(), [&](const auto& v) {
             return SameIgnoringCase(v, wanted);
           });
  });
}

const std::string* VcardProperty::Parameter(std::string_view parameter) const {
  for (const VcardParameter& p : parameters) {
    if (p.name == parameter && !p.values.empty()) return &p.values.front();
  }
  return nullptr;
}

VcardReader::VcardReader(std::FILE* file)
    : lines_([file](char* to, std::size_t size) {
        // A read of 0 bytes is the end or a fault, and only ferror tells which; without the test a
        // failed read would look like a complete file.
        const std::size_t got = std::fread(to, 1, size, file);
        if (got == 0 && std::ferror(file)) throw std::runtime_error("read error");
        return got;
      }) {}

VcardReader::VcardReader(std::string_view bytes)
    : lines_([bytes](char* to, std::size_t size) mutable {
        const std::size_t got = std::min(size, bytes.size());
        std::memcpy(to, bytes.data(), got);
        bytes.remove_prefix(got);
        return got;
      }) {}

VcardReader::VcardReader(std::function<std::size_t(char*, std::size_t)> read)
    : lines_(std::move(read)) {}

bool VcardReader::Physical(std::string& line, bool& cut) {
  if (!lines_.Next(line, kMaxLine, cut)) return false;
  if (!started_) {
    started_ = true;
    if (line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
  }
  return true;
}

bool VcardReader::Logical(std::string& line, std::size_t& number, bool& cut) {
  do {
    // A line left over from the last call is used before a new one is read. The look-ahead is one
    // line at most, so lines_.Line() belongs to the line just taken in both cases.
    if (!have_ahead_ && !Physical(ahead_, ahead_cut_)) return false;
    have_ahead_ = false;
    line.swap(ahead_);
    cut = ahead_cut_;
    number = lines_.Line();
  } while (Trimmed(line).empty());

  // How the value goes on: a quoted-printable one past a "=" at a line's
  // end; a binary one of 2.1 on lines of its own up to a blank line.
  bool printable = false;
  bool binary = false;
  // The raw words are searched here, ahead of Parse, because the lines must be joined before they
  // can be parsed. Without a colon the head is empty, and only folding can continue the line.
  const std::size_t colon = ValueColon(line);
  for (const std::string_view word : SplitOutsideQuotes(
           std::string_view(line).substr(0, colon == std::string::npos ? 0 : colon), ';')) {
    const std::string upper = Uppered(word);
    printable = printable || upper == "QUOTED-PRINTABLE" || upper == "ENCODING=QUOTED-PRINTABLE";
    binary = binary || upper == "BASE64" || upper == "ENCODING=B" || upper == "ENCODING=BASE64";
  }
  const auto append = [&](std::string_view more) {
    if (binary) return;  // passed over in any case
    // min keeps the subtraction from wrapping. With 65530 bytes kept and 10 more to come, room is
    // 6: six are appended and `cut` is set. ahead_cut_ counts too, because `more` then lacks its
    // own end.
    const std::size_t room = kMaxLine - std::min(kMaxLine, line.size());
    if (more.size() > room || ahead_cut_) cut = true;
    line.append(more.substr(0, room));
  };
  // A leading blank or tab is tested first and means a folded line whatever the encoding.
  // have_ahead_ stays true only when the line read belongs to the next property, where the next
  // call begins.
  for (;;) {
    if (!Physical(ahead_, ahead_cut_)) return true;
    have_ahead_ = true;
    if (!ahead_.empty() && (ahead_[0] == ' ' || ahead_[0] == '\t')) {
      append(std::string_view(ahead_).substr(1));
    } else if (printable && !line.empty() && line.back() == '=') {
      line.pop_back();
      append(ahead_);
    } else if (binary && !ahead_.empty() && ValueColon(ahead_) == std::string::npos) {
      // 2.1's base64 lines need no blank in front; the blank line after
      // them is theirs.
    } else if (binary && ahead_.empty()) {
      have_ahead_ = false;
      return true;
    } else {
      return true;
    }
    have_ahead_ = false;
  }
}

void VcardReader::Parse(const std::string& line, std::size_t number, bool cut,
                        VcardProperty& property) {
  const std::size_t colon = ValueColon(line);
  if (colon == std::string::npos) {
    throw VcardError(number, "a property line without \":\": \"" + ShownInMessage(line) + "\"");
  }
  const std::vector<std::string_view> words =
      SplitOutsideQuotes(std::string_view(line).substr(0, colon), ';');
  const std::string_view full_name = Trimmed(words.front());
  const std::size_t dot = full_name.rfind('.');
  property.group =
      dot == std::string_view::npos ? std::string() : std::string(full_name.substr(0, dot));
  property.name = Uppered(dot == std::string_view::npos ? full_name : full_name.substr(dot + 1));
  if (property.name.empty()) {
    throw VcardError(number, "a property line without a name: \"" + ShownInMessage(line) + "\"");
  }
  // Every member of `property` is set anew from here or above, since Next may pass in one that
  // still holds a line of a nested vCard.
  property.line = number;
  property.cut = cut;
  property.parameters.clear();
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string_view word = Trimmed(words[i]);
    if (word.empty()) continue;
    const std::size_t equals = word.find('=');
    VcardParameter& parameter = property.parameters.emplace_back();
    if (equals == std::string_view::npos) {
      // A bare word gets its name by what it is: CELL becomes TYPE=CELL, BASE64 becomes
      // ENCODING=BASE64. The value keeps its case, so it has to be compared through Has, which
      // ignores case.
      const std::string bare = Uppered(word);
      parameter.name = IsEncodingName(bare) ? "ENCODING" : "TYPE";
      parameter.values.push_back(std::string(word));
      continue;
    }
    parameter.name = Uppered(Trimmed(word.substr(0, equals)));
    for (const std::string_view value : SplitOutsideQuotes(word.substr(equals + 1), ',')) {
      std::string text = ParameterValue(value);
      // TYPE="work,voice" is a list too.
      if (parameter.name == "TYPE") {
        for (const std::string_view one : SplitOutsideQuotes(text, ',')) {
          parameter.values.emplace_back(one);
        }
      } else {
        parameter.values.push_back(std::move(text));
      }
    }
  }

  const std::string_view value = std::string_view(line).substr(colon + 1);
  property.binary = property.Has("ENCODING", "B") || property.Has("ENCODING", "BASE64");
  // This return comes before CHARSET is read, so an unknown one on a binary value is no error.
  if (property.binary) {
    property.value.clear();
    return;
  }
  // Quoted-printable is decoded first because CHARSET speaks of the decoded bytes: =E4 under
  // ISO-8859-1 becomes the byte 0xE4, then U+00E4 in UTF-8. In the other order that byte would
  // stay unconverted.
  property.value =
      property.Has("ENCODING", "QUOTED-PRINTABLE") ? QuotedPrintable(value) : std::string(value);
  const std::string* charset = property.Parameter("CHARSET");
  if (charset == nullptr) return;
  const std::string name = Uppered(*charset);
  if (name == "UTF-8" || name == "US-ASCII" || name == "ASCII") return;
  if (name == "ISO-8859-1" || name == "LATIN1" || name == "WINDOWS-1252" || name == "CP1252") {
    property.value = Widened(property.value, name == "WINDOWS-1252" || name == "CP1252");
    return;
  }
  throw VcardError(number, "CHARSET=" + ShownInMessage(*charset) + " is not known");
}

bool VcardReader::Next(Vcard& card) {
  card.properties.clear();
  std::string line;
  std::size_t number = 0;
  bool cut = false;
  const auto is = [](const VcardProperty& p, std::string_view name) {
    return p.name == name && SameIgnoringCase(Trimmed(p.value), "VCARD");
  };
  if (!Logical(line, number, cut)) return false;
  if (!SameIgnoringCase(Trimmed(line), "BEGIN:VCARD")) {
    throw VcardError(number, "text outside a vCard: \"" + ShownInMessage(line) + "\"");
  }
  card.line = number;
  // BEGIN raises this count, END lowers it, and an END at 0 closes the card. Properties at a depth
  // above 0 are parsed before they are dropped, so a fault inside a nested vCard still throws.
  int depth = 0;
  VcardProperty property;
  for (;;) {
    if (!Logical(line, number, cut)) {
      throw VcardError(card.line, "the vCard begun here has no END:VCARD");
    }
    Parse(line, number, cut, property);
    if (is(property, "BEGIN")) {
      ++depth;
    } else if (is(property, "END")) {
      if (depth == 0) return true;
      --depth;
    } else if (depth == 0) {
      card.properties.push_back(std::move(property));
      property = VcardProperty();
    }
  }
}

std::string UnescapedText(std::string_view value) {
  std::string out;
  // Pairs are read from the left, so an escaped backslash followed by n gives a backslash and an
  // n, not a line feed. A backslash at the very end is kept.
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) {
      const char next = value[i + 1];
      if (next == 'n' || next == 'N') {
        out.push_back('\n');
        ++i;
        continue;
      }
      if (next == '\\' || next == ',' || next == ';' || next == ':') {
        out.push_back(next);
        ++i;
        continue;
      }
    }
    out.push_back(value[i]);
  }
  return out;
}

std::vector<std::string> Components(std::string_view value) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // The character after a backslash is stepped over unseen, so a\;b;c gives "a;b" and "c". An
    // empty value gives one empty part, and a trailing semicolon an empty last one.
    if (value[i] == '\\') {
      ++i;
    } else if (value[i] == ';') {
      parts.push_back(UnescapedText(value.substr(start, i - start)));
      start = i + 1;
    }
  }
  parts.push_back(UnescapedText(value.substr(start < value.size() ? start : value.size())));
  return parts;
}

}  // namespace vellix::formats

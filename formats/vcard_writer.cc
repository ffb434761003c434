/*
 * Turns card records into vCard 4.0 text. The writer decodes each record into one string per
 * column, and the line builder walks the property table, adds the extra columns, puts the UID last
 * and appends it all to the sink's pending buffer. Values pass through the escaping first and the
 * folding second, so folding counts the octets really written. Cards without a UID get one hashed
 * from the file's base name and their values. The single-property methods take a group prefix and
 * an output string, so one line can also be built on its own.
 */
#include "formats/vcard_writer.h"

#include <uuid/uuid.h>

#include <algorithm>
#include <array>

namespace vellix::formats {
namespace {

// The namespace of URLs (RFC 4122, appendix C).
constexpr uuid_t kUrlNamespace = {0x6b, 0xa7, 0xb8, 0x11, 0x9d, 0xad, 0x11, 0xd1,
                                  0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8};

// Counts octets, not characters, and leaves out the CRLF.
constexpr std::size_t kLineOctets = 75;

// Returns a view into the argument, which must outlive it; "a/b.crd" gives "b.crd".
std::string_view BaseName(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The line builder is made from the members, not from the constructor's moved-from argument, so
// columns_ and mapping_ have to stay declared before lines_.
class VcardWriter : public CardWriter {
 public:
  VcardWriter(const std::vector<Column>& columns, ContactMapping mapping,
              const std::string& file_name, ByteSink& out)
      : columns_(columns),
        mapping_(std::move(mapping)),
        lines_(columns_, mapping_),
        base_(BaseName(file_name)),
        out_(out),
        values_(columns.size()) {}

  void Card(const uint8_t* record) override {
    ++number_;
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      values_[i].clear();
      AppendValue(columns_[i], record, values_[i]);
    }
    // A column mapped to the UID can still be empty in this card; both cases fall back to the
    // name-based UID, which stays the same as long as the base name and all values do.
    const int uid = mapping_.Column(ContactSlot::kUid);
    const bool own = uid >= 0 && !values_[static_cast<std::size_t>(uid)].empty();
    lines_.Contact(values_, number_, own ? std::string() : NameBasedUid(base_, values_),
                   out_.Pending());
    out_.Drain();
  }

 private:
  const std::vector<Column>& columns_;
  ContactMapping mapping_;
  ContactLines lines_;
  std::string base_;
  ByteSink& out_;
  std::vector<std::string> values_;
  std::size_t number_ = 0;
};

}  // namespace

// An unmapped slot yields a static empty string, so the reference stays valid and callers can keep
// views of it.
const std::string& ContactLines::Value(ContactSlot slot,
                                       const std::vector<std::string>& values) const {
  static const std::string kNone;
  const int column = mapping_.Column(slot);
  return column < 0 ? kNone : values[static_cast<std::size_t>(column)];
}

// The name goes in unescaped because it may carry parameters such as ";TYPE="; only the value is
// escaped. The group must bring its own dot, as in "item1.".
void ContactLines::Text(std::string_view group, std::string_view name, const std::string& value,
                        std::string& out, bool always) {
  if (value.empty() && !always) return;
  line_.assign(group);
  line_.append(name);
  line_.push_back(':');
  AppendVcardText(value, line_);
  AppendFolded(line_, out);
}

void ContactLines::Contact(const std::vector<std::string>& values, std::size_t number,
                           std::string_view uid, std::string& out) {
  out.append("BEGIN:VCARD\r\nVERSION:4.0\r\n");
  std::string_view previous;
  for (const ContactProperty& row : ContactProperties()) {
    // UID ends the table walk, since its line is written after the extra columns.
    if (row.slot == ContactSlot::kUid) break;
    // The rows of N and of ADR make one line.
    if (row.part >= 0 && row.property == previous) continue;
    // Only the row just before is remembered, so the rows of N, and those of ADR, must stand
    // together in the table or their line would be repeated.
    previous = row.property;
    Property(row, values, number, "", out);
  }
  for (std::size_t i = 0; i < columns_.size(); ++i) Extra(i, values, "", out);
  const std::string& own = Value(ContactSlot::kUid, values);
  // With neither a UID of its own nor one passed in, Text gets an empty value and writes no line.
  if (!own.empty() || uid.empty()) {
    Text("", "UID", own, out);
  } else {
    line_.assign("UID:");
    line_.append(uid);
    AppendFolded(line_, out);
  }
  out.append("END:VCARD\r\n");
}

// Needs an entry in the mapping's extra list for every column; an empty name there means the
// column has no line of its own.
void ContactLines::Extra(std::size_t column, const std::vector<std::string>& values,
                         std::string_view group, std::string& out) {
  if (!mapping_.extra[column].empty()) Text(group, mapping_.extra[column], values[column], out);
}

void ContactLines::Property(const ContactProperty& row, const std::vector<std::string>& values,
                            std::size_t number, std::string_view group, std::string& out) {
  if (row.slot == ContactSlot::kFn) {
    const int fn = mapping_.Column(ContactSlot::kFn);
    Text(group, "FN",
         fn >= 0 ? values[static_cast<std::size_t>(fn)]
                 : DerivedFn(mapping_, columns_, values, number),
         out, true);
    return;
  }
  if (row.slot == ContactSlot::kBday) {
    Bday(values, group, out);
    return;
  }
  if (row.part < 0) {
    std::string name(row.property);
    if (!row.type.empty()) name.append(";TYPE=").append(row.type);
    Text(group, name, Value(row.slot, values), out);
    return;
  }
  // The parts are views into values or into words below, so words must live until the line is
  // joined.
  std::vector<std::string_view> parts(PartsOf(row.property));
  for (const ContactProperty& other : ContactProperties()) {
    if (other.property == row.property)
      parts[static_cast<std::size_t>(other.part)] = Value(other.slot, values);
  }
  std::string words;  // the name field's, for N without fields of its own
  // Splits at the last blank: " Anna Maria  Berg " is trimmed, then gives "Berg" as part 0 and
  // "Anna Maria" as part 1, the blanks between them dropped. A single word becomes part 0 alone.
  if (row.property == "N" && !mapping_.AnyPart("N")) {
    const int fn = mapping_.Column(ContactSlot::kFn);
    if (fn < 0) return;
    words = values[static_cast<std::size_t>(fn)];
    const std::size_t first = words.find_first_not_of(' ');
    const std::size_t last = words.find_last_not_of(' ');
    if (first == std::string::npos) return;
    words = words.substr(first, last + 1 - first);
    const std::size_t blank = words.rfind(' ');
    if (blank == std::string::npos) {
      parts[0] = words;
    } else {
      parts[0] = std::string_view(words).substr(blank + 1);
      std::string_view given = std::string_view(words).substr(0, blank);
      given = given.substr(0, given.find_last_not_of(' ') + 1);
      parts[1] = given;
    }
  }
  // A property with all parts empty gets no line; if one is filled, the empty ones still keep
  // their semicolons, as a part is known by its position.
  if (std::all_of(parts.begin(), parts.end(), [](std::string_view p) { return p.empty(); })) {
    return;
  }
  line_.assign(group);
  line_.append(row.property);
  line_.push_back(':');
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) line_.push_back(';');
    AppendVcardText(parts[i], line_);
  }
  AppendFolded(line_, out);
}

// In year mode "1985" becomes BDAY:1985 and "0" counts as no birthday. Otherwise a text column is
// tried as a date, with the form noted in a parameter when there is one. What fits neither is kept
// word for word as VALUE=text.
void ContactLines::Bday(const std::vector<std::string>& values, std::string_view group,
                        std::string& out) {
  const int column = mapping_.Column(ContactSlot::kBday);
  if (column < 0) return;
  const std::string& value = values[static_cast<std::size_t>(column)];
  if (value.empty()) return;
  const std::string start = std::string(group) + "BDAY";
  if (mapping_.year_bday) {
    if (value == "0") return;
    const bool year = value.size() == 4 && value[0] >= '1' && value[0] <= '9';
    if (year) {
      AppendFolded(start + ":" + value, out);
      return;
    }
  } else if (!IsNumber(columns_[static_cast<std::size_t>(column)].kind)) {
    std::string_view form;
    const std::string date = BdayDate(value, form);
    if (!date.empty()) {
      AppendFolded(start + (form.empty() ? "" : ";X-VELLIX-FORM=" + std::string(form)) + ":" + date,
                   out);
      return;
    }
  }
  Text(group, "BDAY;VALUE=text", value, out);
}

// Base "a.crd" with values x and y hashes "vellix:a.crd:x,y". Changing the prefix, the column
// order or the quoting would give every such card a new UID.
std::string NameBasedUid(std::string_view base, const std::vector<std::string>& values) {
  std::string row = "vellix:" + std::string(base) + ":";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) row.push_back(',');
    AppendCsv(values[i], row);
  }
  return "urn:uuid:" + UrlNameUuid(row);
}

std::string RandomUid() {
  uuid_t uuid;
  uuid_generate_random(uuid);
  // 36 characters and the terminating NUL, which the returned string leaves out.
  std::array<char, 37> text{};
  uuid_unparse_lower(uuid, text.data());
  return "urn:uuid:" + std::string(text.data(), 36);
}

// The writer keeps references to columns and out, so both must outlive it.
std::unique_ptr<CardWriter> MakeVcardWriter(const std::vector<Column>& columns,
                                            ContactMapping mapping, const std::string& file_name,
                                            ByteSink& out) {
  return std::make_unique<VcardWriter>(columns, std::move(mapping), file_name, out);
}

void AppendVcardText(std::string_view text, std::string& out) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case '\\':
      case ',':
      case ';':
        out.push_back('\\');
        out.push_back(c);
        break;
      case '\r':
        // Takes the LF of a CRLF along, so the pair gives one \n and not two; a lone CR or LF
        // gives one as well.
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        out.append("\\n");
        break;
      case '\n':
        out.append("\\n");
        break;
      default:
        out.push_back(c);
    }
  }
}

// Takes a line without its CRLF and adds it. 200 ASCII octets come out as 75, 74 and 51; exactly
// 75 stay unfolded. The cut moves back over UTF-8 continuation octets so that no character is
// split, and it is never zero, so the loop ends.
void AppendFolded(std::string_view line, std::string& out) {
  // The first line holds 75 octets, each later one a blank and 74.
  std::size_t room = kLineOctets;
  while (line.size() > room) {
    std::size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
    // A line of nothing but a broken sequence is cut where it stands.
    if (cut == 0) cut = room;
    out.append(line.substr(0, cut));
    out.append("\r\n ");
    line.remove_prefix(cut);
    room = kLineOctets - 1;
  }
  out.append(line);
  out.append("\r\n");
}

// A SHA-1 name-based UUID: the same name gives the same result on every run.
std::string UrlNameUuid(std::string_view name) {
  uuid_t uuid;
  uuid_generate_sha1(uuid, kUrlNamespace, name.data(), name.size());
  std::array<char, 37> text{};
  uuid_unparse_lower(uuid, text.data());
  return std::string(text.data(), 36);
}

}  // namespace vellix::formats

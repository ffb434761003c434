/*
 * Turns each card record into one vCard in the output's pending buffer. Card first renders every
 * column into `values_`; the property helpers then read from there by slot, build a content line
 * in `line_` and pass it through AppendFolded, which adds the line end. Escaping happens before
 * folding, so a fold may fall between a backslash and the character it escapes, and a reader has
 * to unfold first. The values stay in place until the next card, since the UID is made from all of
 * them at the end.
 */
#include "tool/vcard_writer.h"

#include <uuid/uuid.h>

#include <algorithm>
#include <array>

namespace vellix::tool {
namespace {

// The namespace of URLs (RFC 4122, appendix C).
constexpr uuid_t kUrlNamespace = {0x6b, 0xa7, 0xb8, 0x11, 0x9d, 0xad, 0x11, 0xd1,
                                  0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8};

// Counts octets, not characters, and leaves out the CRLF.
constexpr std::size_t kLineOctets = 75;

// The directory is dropped so that the derived UIDs do not depend on where the card file lies:
// "a/b.x" and "b.x" both give "b.x".
std::string_view BaseName(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

class VcardWriter : public CardWriter {
 public:
  // The columns and the output are held by reference and must outlive the writer; the mapping and
  // the name's prefix are its own.
  VcardWriter(const std::vector<Column>& columns, ContactMapping mapping,
              const std::string& file_name, Output& out)
      : columns_(columns),
        mapping_(std::move(mapping)),
        uid_prefix_("vellix:" + std::string(BaseName(file_name)) + ":"),
        out_(out),
        values_(columns.size()) {}

  void Card(const uint8_t* record) override {
    ++number_;
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      values_[i].clear();
      AppendValue(columns_[i], record, values_[i]);
    }
    std::string& out = out_.Pending();
    out.append("BEGIN:VCARD\r\nVERSION:4.0\r\n");
    // DerivedFn steps in only where no field is mapped to FN. A mapped field that is empty still
    // writes "FN:", because `always` is set.
    const int fn = mapping_.Column(ContactSlot::kFn);
    Text(out, "FN",
         fn >= 0 ? values_[static_cast<std::size_t>(fn)]
                 : DerivedFn(mapping_, columns_, values_, number_),
         true);
    Components(out, "N", "", {ContactSlot::kFamily, ContactSlot::kGiven}, ";;;");
    Text(out, "ORG", Value(ContactSlot::kOrg));
    Text(out, "TITLE", Value(ContactSlot::kTitle));
    Text(out, "TEL", Value(ContactSlot::kTel));
    Text(out, "TEL;TYPE=cell", Value(ContactSlot::kCell));
    Text(out, "TEL;TYPE=fax", Value(ContactSlot::kFax));
    Text(out, "TEL;TYPE=work", Value(ContactSlot::kWorkTel));
    Text(out, "TEL;TYPE=home", Value(ContactSlot::kHomeTel));
    Text(out, "EMAIL", Value(ContactSlot::kEmail));
    Text(out, "URL", Value(ContactSlot::kUrl));
    Components(out, "ADR", ";;",
               {ContactSlot::kStreet, ContactSlot::kLocality, ContactSlot::kRegion,
                ContactSlot::kCode, ContactSlot::kCountry},
               "");
    Bday(out);
    Text(out, "NOTE", Value(ContactSlot::kNote));
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      if (!mapping_.extra[i].empty()) Text(out, mapping_.extra[i], values_[i]);
    }
    const std::string& uid = Value(ContactSlot::kUid);
    if (!uid.empty()) {
      Text(out, "UID", uid);
    } else {
      // The UID hashes the prefix and every value in column order, so a change to any value, to
      // the column order or to AppendCsv's quoting gives a card a new UID. Two cards with equal
      // values in one file share theirs.
      row_ = uid_prefix_;
      for (std::size_t i = 0; i < columns_.size(); ++i) {
        if (i > 0) row_.push_back(',');
        AppendCsv(values_[i], row_);
      }
      line_ = "UID:urn:uuid:" + UrlNameUuid(row_);
      AppendFolded(line_, out);
    }
    out.append("END:VCARD\r\n");
    out_.Drain();
  }

 private:
  // An unmapped slot reads as an empty value, so the callers need no separate case for it. The
  // reference holds until the next card overwrites `values_`.
  const std::string& Value(ContactSlot slot) const {
    static const std::string kNone;
    const int column = mapping_.Column(slot);
    return column < 0 ? kNone : values_[static_cast<std::size_t>(column)];
  }

  // `name` goes out unescaped and may carry parameters, as in "TEL;TYPE=cell"; only the value is
  // escaped.
  void Text(std::string& out, std::string_view name, const std::string& value,
            bool always = false) {
    if (value.empty() && !always) return;
    line_.assign(name);
    line_.push_back(':');
    AppendVcardText(value, line_);
    AppendFolded(line_, out);
  }

  // A structured value: the slots' values as its parts, between the
  // empty parts that the cards have no field for (`before`, `after`); none
  // when every part is empty.
  void Components(std::string& out, std::string_view name, std::string_view before,
                  std::initializer_list<ContactSlot> slots, std::string_view after) {
    if (std::all_of(slots.begin(), slots.end(), [&](ContactSlot s) { return Value(s).empty(); })) {
      return;
    }
    // The separators stay even around empty parts, since a part is known by its place. A card with
    // only the town Bath gives "ADR:;;;Bath;;;", seven parts with the town fourth.
    line_.assign(name);
    line_.push_back(':');
    line_.append(before);
    bool first = true;
    for (const ContactSlot slot : slots) {
      if (!first) line_.push_back(';');
      first = false;
      AppendVcardText(Value(slot), line_);
    }
    line_.append(after);
    AppendFolded(line_, out);
  }

  void Bday(std::string& out) {
    const int column = mapping_.Column(ContactSlot::kBday);
    if (column < 0) return;
    const std::string& value = values_[static_cast<std::size_t>(column)];
    if (value.empty()) return;
    if (mapping_.year_bday) {
      if (value == "0") return;
      // A value of another length, such as 850, is no four-digit year and goes out as
      // "BDAY;VALUE=text:850".
      const bool year = value.size() == 4 && value[0] >= '1' && value[0] <= '9';
      if (year) {
        AppendFolded("BDAY:" + value, out);
        return;
      }
    } else if (!IsNumber(columns_[static_cast<std::size_t>(column)].kind)) {
      // A number field that is not a whole number, which only a rule can map to BDAY, misses both
      // branches and is written as text.
      bool dashed = false;
      const std::string date = BdayDate(value, dashed);
      if (!date.empty()) {
        AppendFolded((dashed ? "BDAY;X-VELLIX-FORM=YYYY-MM-DD:" : "BDAY:") + date, out);
        return;
      }
    }
    Text(out, "BDAY;VALUE=text", value);
  }

  const std::vector<Column>& columns_;
  ContactMapping mapping_;
  std::string uid_prefix_;
  Output& out_;
  std::vector<std::string> values_;
  std::string line_;
  std::string row_;
  std::size_t number_ = 0;
};

}  // namespace

std::unique_ptr<CardWriter> MakeVcardWriter(const std::vector<Column>& columns,
                                            ContactMapping mapping, const std::string& file_name,
                                            Output& out) {
  return std::make_unique<VcardWriter>(columns, std::move(mapping), file_name, out);
}

// For example "a;b", a CRLF and "c" come out as a\;b\nc, with the line end as two plain
// characters.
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
        // Skips the LF of a CRLF, which would otherwise give a second \n.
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

void AppendFolded(std::string_view line, std::string& out) {
  // The first line holds 75 octets, each later one a blank and 74.
  std::size_t room = kLineOctets;
  while (line.size() > room) {
    // line[room] is the first octet that does not fit. If it continues a UTF-8 character, the cut
    // moves back to that character's first octet: a two-octet character at offsets 74 and 75 moves
    // whole to the next line, leaving 74 octets on this one.
    std::size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
    // A line of nothing but a broken sequence is cut where it stands.
    if (cut == 0) cut = room;
    out.append(line.substr(0, cut));
    out.append("\r\n ");
    line.remove_prefix(cut);
    // The blank that begins a continuation line counts towards its 75 octets.
    room = kLineOctets - 1;
  }
  out.append(line);
  out.append("\r\n");
}

// The result depends on `name` and the fixed namespace alone; changing either changes the UIDs of
// exported cards. The buffer's 37th character is the terminating null, which the returned string
// leaves out.
std::string UrlNameUuid(std::string_view name) {
  uuid_t uuid;
  uuid_generate_sha1(uuid, kUrlNamespace, name.data(), name.size());
  std::array<char, 37> text{};
  uuid_unparse_lower(uuid, text.data());
  return std::string(text.data(), 36);
}

}  // namespace vellix::tool

/*
 * Turns a form into its JSON layout and a JSON layout back into a form. LayoutJson walks the
 * form's fields and writes them out; ReadLayout parses the text of a layout, and FormOfLayout
 * checks the parsed value and builds the form field by field. Both directions take a kind's own
 * members from the table that KindInfo gives, so a name written is the name read back. A layout
 * that breaks a rule ends in a FormatError at the first fault found, with the place of the fault
 * in front of the reason.
 */
#include "formats/layout_json.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "cards/card_file.h"
#include "cards/card_list.h"
#include "codepage/cp437.h"
#include "formats/field_values.h"
#include "formats/format_error.h"
#include "formats/text_input.h"
#include "formats/value_parse.h"
#include "formats/words.h"
#include "forms/field_kind.h"
#include "forms/form.h"
#include "forms/text_field.h"

namespace vellix::formats {
namespace {

using Json = nlohmann::json;

// Reads one JSON object's members, refusing the unknown and the missing,
// with messages that begin with `where` ("layout.json: field 2 (Age): ").
class Members {
 public:
  // Keeps only a reference to `object`, which must outlive this reader; what Get returns points
  // into it too.
  Members(const Json& object, std::string where) : object_(object), where_(std::move(where)) {}

  [[noreturn]] void Fail(const std::string& member, const std::string& reason) const {
    throw FormatError(where_ + "\"" + member + "\" " + reason);
  }
  // Notes the name before looking it up, since NoOthers takes the names asked for here as the
  // known ones.
  const Json& Get(const std::string& member) {
    known_.push_back(member);
    const auto found = object_.find(member);
    if (found == object_.end()) Fail(member, "is missing");
    return *found;
  }
  // A real is refused even when whole, such as 3.0. `low` and `high` must lie within int32_t,
  // because the result is narrowed to it after the range check alone.
  int32_t Integer(const std::string& member, int64_t low, int64_t high) {
    const Json& value = Get(member);
    if (!value.is_number_integer())
      Fail(member, "is not a whole number: " + ShownInMessage(value.dump()));
    const bool is_unsigned = value.is_number_unsigned();
    // An unsigned number above INT64_MAX is cut down to it before the cast. Otherwise
    // 18446744073709551615 would turn into -1 and could pass the range check; the message still
    // shows the number as given.
    const int64_t number =
        is_unsigned
            ? static_cast<int64_t>(std::min<uint64_t>(value.get<uint64_t>(), uint64_t{INT64_MAX}))
            : value.get<int64_t>();
    if (number < low || number > high) {
      Fail(member, value.dump() + " is not between " + std::to_string(low) + " and " +
                       std::to_string(high));
    }
    return static_cast<int32_t>(number);
  }
  int16_t Short(const std::string& member) {
    return static_cast<int16_t>(Integer(member, INT16_MIN, INT16_MAX));
  }
  std::string Text(const std::string& member) {
    const Json& value = Get(member);
    if (!value.is_string()) Fail(member, "is not a text: " + ShownInMessage(value.dump()));
    return value.get<std::string>();
  }
  // Refuses a member that no Get asked for.
  void NoOthers() const {
    // Counts as known only what has been asked for so far, so it is called after the last Get.
    for (const auto& [name, value] : object_.items()) {
      if (std::find(known_.begin(), known_.end(), name) == known_.end()) {
        throw FormatError(where_ + "unknown member \"" + ShownInMessage(name) + "\"");
      }
    }
  }
  const std::string& Where() const { return where_; }

 private:
  const Json& object_;
  std::string where_;
  std::vector<std::string> known_;
};

FieldKind KindOf(Members& members) {
  const std::string kind_name = members.Text("kind");
  const std::optional<FieldKind> kind = KindNamed(kind_name);
  if (!kind)
    members.Fail("kind",
                 "is not one of " + KindNames() + ": \"" + ShownInMessage(kind_name) + "\"");
  return *kind;
}

// The kind's own members, each read within its range, then what the kind
// says of them together.
std::vector<int32_t> KindMembers(Members& members, const FieldKindInfo& info) {
  // The values stand in the order of info.members; layout_fault and make are handed them by
  // position, without names.
  std::vector<int32_t> values;
  for (const KindMember& member : info.members) {
    const std::string name(member.name);
    values.push_back(members.Integer(name, member.least, member.most));
  }
  if (const std::optional<MemberFault> fault = info.layout_fault(values)) {
    members.Fail(std::string(fault->member), fault->reason);
  }
  return values;
}

// The field's title in code page 437, read first, so that later messages
// can name the field by it.
std::string TitleOf(const Json& item, const std::string& where) {
  if (!item.is_object()) throw FormatError(where + "is not a JSON object");
  Members first(item, where);
  const std::string utf8 = first.Text("title");
  std::string title;
  // ToCp437 gives back an empty reason when the title could be converted.
  if (const std::string reason = ToCp437(utf8, title); !reason.empty()) {
    first.Fail("title", reason);
  }
  // Measured after the conversion, where a character is one byte: an é counts once, though it
  // takes two bytes in UTF-8.
  if (title.size() > kMaxGivenTitle) {
    first.Fail("title", "has " + Counted(title.size(), "character") + ", more than " +
                            std::to_string(kMaxGivenTitle));
  }
  return title;
}

// `place` counts from 1. `record` is the running total of the field sizes, carried from one call
// to the next.
std::unique_ptr<Field> MakeField(const Json& item, std::size_t place, const std::string& layout,
                                 int32_t& record) {
  const std::string title = TitleOf(item, layout + ": field " + std::to_string(place) + ": ");
  const std::string where =
      layout + ": field " + std::to_string(place) + " (" + BaseName(title, place) + "): ";
  Members members(item, where);
  // TitleOf read the title through a Members of its own; it is asked for again here so that
  // NoOthers knows it.
  members.Text("title");
  const FieldKindInfo& info = KindInfo(KindOf(members));
  const int16_t x = members.Short("x");
  const int16_t y = members.Short("y");
  const std::vector<int32_t> values = KindMembers(members, info);
  std::unique_ptr<Field> field = info.make(x, y, title, values);
  members.NoOthers();
  // The size is known once the field is made. Checking the total after each field lets the message
  // name the one that goes past the limit.
  record += field->Size;
  if (record > CardList::kMaxRecordSize) {
    throw FormatError(where + "makes a card record of " + std::to_string(record) +
                      " bytes, more than " + std::to_string(CardList::kMaxRecordSize));
  }
  return field;
}

std::unique_ptr<Form> MakeForm(const Json& layout, const std::string& name) {
  if (!layout.is_object()) throw FormatError(name + ": the layout is not a JSON object");
  Members top(layout, name + ": ");
  const Json& window = top.Get("window");
  const Json& fields = top.Get("fields");
  top.NoOthers();
  if (!window.is_object()) top.Fail("window", "is not a JSON object");
  if (!fields.is_array()) top.Fail("fields", "is not a JSON array");
  Members corners(window, name + ": window: ");
  const int16_t x1 = corners.Short("x1");
  const int16_t y1 = corners.Short("y1");
  const int16_t x2 = corners.Short("x2");
  const int16_t y2 = corners.Short("y2");
  corners.NoOthers();
  auto form = std::make_unique<Form>(x1, y1, x2, y2);
  int32_t record = 0;
  std::size_t place = 0;
  for (const Json& item : fields) {
    // The form takes over the released field, and the place is raised first so that messages begin
    // at field 1.
    form->Add(MakeField(item, ++place, name, record).release());
  }
  return form;
}

}  // namespace

// The ordered JSON type keeps members as inserted; the plain one would sort them by name.
nlohmann::ordered_json LayoutJson(const Form& form) {
  nlohmann::ordered_json layout;
  layout["window"] = {{"x1", form.X1}, {"y1", form.Y1}, {"x2", form.X2}, {"y2", form.Y2}};
  nlohmann::ordered_json fields = nlohmann::ordered_json::array();
  for (ListNode* node = form.Fields.First(); node != nullptr; node = form.Fields.Next(node)) {
    // The cast relies on the form's list holding nothing but fields.
    const auto& field = static_cast<const Field&>(*node);
    const FieldKind kind = KindOf(field);
    nlohmann::ordered_json item;
    item["kind"] = KindName(kind);
    item["x"] = field.X;
    item["y"] = field.Y;
    item["title"] = cp437::ToUtf8(field.TitleText());
    for (const KindMember& member : KindInfo(kind).members) item[member.name] = member.get(field);
    fields.push_back(std::move(item));
  }
  layout["fields"] = std::move(fields);
  return layout;
}

std::unique_ptr<Form> FormOfLayout(const nlohmann::json& layout, const std::string& name) {
  return MakeForm(layout, name);
}

// `name` is for messages, while `path` chooses the source, "-" being standard input.
nlohmann::json ReadLayout(const std::string& path, const std::string& name) {
  const std::string text = path == "-" ? ReadWhole(STDIN_FILENO, name) : ReadWholeFile(path);
  try {
    return Json::parse(text);
  } catch (const Json::parse_error& error) {
    std::string message = error.what();
    const std::size_t bracket = message.find("] ");
    if (bracket != std::string::npos) message.erase(0, bracket + 2);
    throw FormatError(name + ": not JSON: " + message);
  }
}

}  // namespace vellix::formats

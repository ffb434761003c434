// vellixtool new FILE --layout LAYOUT [--force]: a new, empty card file with
// the form that a layout in JSON describes, as `vellixtool layout` prints
// it. Every layout that it takes gives a file that the browser opens and a
// form that it can show; every refusal names the field and the member.
#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "cards/card_file.h"
#include "cards/card_list.h"
#include "forms/field_kind.h"
#include "forms/form.h"
#include "forms/text_field.h"
#include "files/system_calls.h"
#include "tool/commands.h"
#include "tool/field_values.h"
#include "tool/layout_json.h"
#include "tool/output.h"
#include "tool/value_parse.h"
#include "tool/words.h"
#include "tool/write_lock.h"

namespace vellix::tool {
namespace {

using Json = nlohmann::json;

// Reads one JSON object's members, refusing the unknown and the missing,
// with messages that begin with `where` ("layout.json: field 2 (Age): ").
class Members {
 public:
  Members(const Json& object, std::string where) : object_(object), where_(std::move(where)) {}

  [[noreturn]] void Fail(const std::string& member, const std::string& reason) const {
    throw CommandError(where_ + "\"" + member + "\" " + reason);
  }
  const Json& Get(const std::string& member) {
    known_.push_back(member);
    const auto found = object_.find(member);
    if (found == object_.end()) Fail(member, "is missing");
    return *found;
  }
  int32_t Integer(const std::string& member, int64_t low, int64_t high) {
    const Json& value = Get(member);
    if (!value.is_number_integer())
      Fail(member, "is not a whole number: " + ShownInMessage(value.dump()));
    const bool is_unsigned = value.is_number_unsigned();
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
    for (const auto& [name, value] : object_.items()) {
      if (std::find(known_.begin(), known_.end(), name) == known_.end()) {
        throw CommandError(where_ + "unknown member \"" + ShownInMessage(name) + "\"");
      }
    }
  }
  const std::string& Where() const { return where_; }

 private:
  const Json& object_;
  std::string where_;
  std::vector<std::string> known_;
};

std::unique_ptr<Field> MakeField(const Json& item, std::size_t place, const std::string& layout,
                                 int32_t& record) {
  std::string where = layout + ": field " + std::to_string(place) + ": ";
  if (!item.is_object()) throw CommandError(where + "is not a JSON object");
  // The title first, so that later messages can name the field by it.
  std::string title;
  {
    Members first(item, where);
    const std::string utf8 = first.Text("title");
    if (const std::string reason = ToCp437(utf8, title); !reason.empty()) {
      first.Fail("title", reason);
    }
    if (title.size() > kMaxGivenTitle) {
      first.Fail("title", "has " + Counted(title.size(), "character") + ", more than " +
                              std::to_string(kMaxGivenTitle));
    }
  }
  where = layout + ": field " + std::to_string(place) + " (" + BaseName(title, place) + "): ";
  Members members(item, where);
  members.Text("title");
  const std::string kind_name = members.Text("kind");
  const std::optional<FieldKind> kind = KindNamed(kind_name);
  if (!kind)
    members.Fail("kind",
                 "is not one of " + KindNames() + ": \"" + ShownInMessage(kind_name) + "\"");
  const int16_t x = members.Short("x");
  const int16_t y = members.Short("y");
  // The kind's own members, each read within its range, then what the kind
  // says of them together.
  const FieldKindInfo& info = KindInfo(*kind);
  std::vector<int32_t> values;
  for (const KindMember& member : info.members) {
    const std::string name(member.name);
    values.push_back(members.Integer(name, member.least, member.most));
  }
  if (const std::optional<MemberFault> fault = info.layout_fault(values)) {
    members.Fail(std::string(fault->member), fault->reason);
  }
  std::unique_ptr<Field> field = info.make(x, y, title, values);
  members.NoOthers();
  record += field->Size;
  if (record > CardList::kMaxRecordSize) {
    throw CommandError(where + "makes a card record of " + std::to_string(record) +
                       " bytes, more than " + std::to_string(CardList::kMaxRecordSize));
  }
  return field;
}

std::unique_ptr<Form> MakeForm(const Json& layout, const std::string& name) {
  if (!layout.is_object()) throw CommandError(name + ": the layout is not a JSON object");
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
    form->Add(MakeField(item, ++place, name, record).release());
  }
  return form;
}

}  // namespace

std::unique_ptr<Form> FormOfLayout(const nlohmann::json& layout, const std::string& name) {
  return MakeForm(layout, name);
}

nlohmann::json ReadLayout(const std::string& path, const std::string& name) {
  try {
    if (path == "-") {
      RequireStandardInput();
      return Json::parse(std::cin);
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) throw CommandError(std::string(kCannotOpen) + ": " + path);
    return Json::parse(in);
  } catch (const Json::parse_error& error) {
    std::string message = error.what();
    const std::size_t bracket = message.find("] ");
    if (bracket != std::string::npos) message.erase(0, bracket + 2);
    throw CommandError(name + ": not JSON: " + message);
  }
}


void RegisterNewCommand(CLI::App& program, int& /*exit_status*/) {
  CLI::App* command = program.add_subcommand(
      "new", "Makes a new, empty card file with the form that a layout in JSON describes.");
  struct Options {
    std::string file;
    std::string layout;
    bool force = false;
  };
  auto options = std::make_shared<Options>();
  command->add_option("FILE", options->file, "the card file to make")->required();
  command
      ->add_option("-l,--layout", options->layout,
                   "the layout, as `vellixtool layout` prints it; - for standard input")
      ->required();
  command->add_flag("--force", options->force, "replace FILE if it exists");
  command->callback([options] {
    const std::string name = options->layout == "-" ? "standard input" : options->layout;
    const Json layout = ReadLayout(options->layout, name);
    const std::unique_ptr<Form> form = FormOfLayout(layout, name);
    struct stat info {};
    if (system_calls::Calls().lstat(options->file.c_str(), &info) == 0 && !options->force) {
      throw CommandError(options->file + " exists; give --force to replace it");
    }
    const LockedCardFile card_file(options->file);
    const CardList cards(static_cast<uint16_t>(form->Size));
    card_file.Save(*form, cards);
  });
}

}  // namespace vellix::tool

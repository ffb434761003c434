// vellixtool find FILE TEXT [--field NAME] [--format F] [--output OUT]: the
// cards in which TEXT appears, ignoring case, in one of the export formats.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <memory>
#include <optional>

#include "console/cp437.h"
#include "forms/slider_field.h"
#include "forms/text_field.h"
#include "tool/card_source.h"
#include "tool/card_writers.h"
#include "tool/commands.h"
#include "tool/field_lookup.h"
#include "tool/output.h"

namespace vellix::tool {
namespace {

std::string Folded(std::string text) {
  for (char& c : text) c = static_cast<char>(cp437::FoldCase(static_cast<uint8_t>(c)));
  return text;
}

// The text in CP437, or nothing when it holds a character that code page
// 437 lacks (and so no field can show).
std::optional<std::string> Cp437Text(const std::string& utf8) {
  std::string text;
  for (std::size_t pos = 0; pos < utf8.size();) {
    const std::optional<uint8_t> code = cp437::FromUnicode(cp437::DecodeUtf8(utf8, pos));
    if (!code) return std::nullopt;
    text.push_back(static_cast<char>(*code));
  }
  return text;
}

// What the browser shows of the field's value: a text field's text, a
// slider's value in decimal. The form holds the card's values.
std::string ShownText(const Field& field) {
  if (const auto* text = dynamic_cast<const TextField*>(&field)) return text->GetStr();
  return std::to_string(static_cast<const SliderField&>(field).StoredValue());
}

}  // namespace

void RegisterFindCommand(CLI::App& program, int& exit_status) {
  CLI::App* command = program.add_subcommand(
      "find",
      "Writes the cards in which TEXT appears in a field as the browser shows it, ignoring case. "
      "Exit status 1 when no card matches.");
  struct Options {
    std::string file;
    std::string text;
    std::string field;
    std::string format = "csv";
    std::string output;
  };
  auto options = std::make_shared<Options>();
  command->add_option("FILE", options->file, "the card file")->required()->type_name("");
  command->add_option("TEXT", options->text, "the text to look for")->required()->type_name("");
  command->add_option("--field", options->field, "look only in the field of this name")
      ->type_name("NAME");
  AddExportOptions(*command, options->format, options->output);
  command->callback([command, options, &exit_status] {
    CardFile file = OpenCardFile(options->file, CardFileAccess::kToRead);
    const std::vector<Column> columns = ColumnsOf(*file.form);
    std::vector<const Field*> searched;
    if (!options->field.empty()) {
      searched.push_back(ColumnNamed(columns, options->field, options->file).field);
    } else {
      for (const Column& column : columns) searched.push_back(column.field);
    }
    const std::optional<std::string> text = Cp437Text(options->text);
    const std::string wanted = text ? Folded(*text) : std::string();

    Output out(options->output, options->file);
    const auto writer = MakeExportWriter(*command, options->format, options->output, options->file,
                                         file, columns, out, {});
    writer->Begin();
    bool matched = false;
    ForEachCard(*file.cards, [&](const uint8_t* record) {
      if (!text) return;
      file.form->Put(record);
      const bool match = std::any_of(searched.begin(), searched.end(), [&](const Field* field) {
        return Folded(ShownText(*field)).find(wanted) != std::string::npos;
      });
      if (!match) return;
      matched = true;
      writer->Card(record);
    });
    writer->End();
    out.Finish();
    if (!matched) exit_status = kExitFailure;
  });
}

}  // namespace vellix::tool

// vellixtool info FILE: the layout and the size of a card file, for people.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <memory>

#include "forms/numeric_fields.h"
#include "forms/slider_field.h"
#include "forms/string_field.h"
#include "tool/card_source.h"
#include "tool/commands.h"
#include "tool/field_values.h"
#include "tool/output.h"

namespace vellix::tool {
namespace {

std::size_t Characters(std::string_view utf8) {
  return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

std::string Limits(const Column& column) {
  const Field& field = *column.field;
  switch (column.kind) {
    case FieldKind::kString:
      return "length " + std::to_string(static_cast<const StringField&>(field).Len);
    case FieldKind::kInteger:
    case FieldKind::kPadded: {
      const auto& integer = static_cast<const IntegerField&>(field);
      return "length " + std::to_string(integer.Len) + ", min " + std::to_string(integer.Min) +
             ", max " + std::to_string(integer.Max);
    }
    case FieldKind::kReal: {
      const auto& real = static_cast<const RealField&>(field);
      return "length " + std::to_string(real.Len) + ", decimals " + std::to_string(real.Decimals);
    }
    case FieldKind::kSlider: {
      const auto& slider = static_cast<const SliderField&>(field);
      return "min " + std::to_string(slider.Min) + ", max " + std::to_string(slider.Max) +
             ", delta " + std::to_string(slider.Delta);
    }
  }
  return {};
}

}  // namespace

void RegisterInfoCommand(CLI::App& program, int& /*exit_status*/) {
  CLI::App* command = program.add_subcommand(
      "info", "Describes a card file: its window, each field, the record size and the cards.");
  auto file = std::make_shared<std::string>();
  command->add_option("FILE", *file, "the card file")->required()->type_name("");
  command->callback([file] {
    const CardFile cards = OpenCardFile(*file, CardFileAccess::kToRead);
    const Form& form = *cards.form;
    const std::vector<Column> columns = ColumnsOf(form);
    std::size_t width = 0;
    for (const Column& column : columns) width = std::max(width, Characters(column.name));

    std::string text = "File: " + *file + "\n";
    text += "Window: columns " + std::to_string(form.X1) + " to " + std::to_string(form.X2) +
            ", rows " + std::to_string(form.Y1) + " to " + std::to_string(form.Y2) + "\n";
    text += "Fields: " + std::to_string(columns.size()) + "\n";
    for (const Column& column : columns) {
      text += "  " + column.name + std::string(width - Characters(column.name), ' ');
      std::string kind(KindName(column.kind));
      kind.resize(8, ' ');
      text += "  " + kind + "at column " + std::to_string(column.field->X) + ", row " +
              std::to_string(column.field->Y) + ", " + Limits(column) + "\n";
    }
    text += "Record size: " + std::to_string(cards.cards->RecordSize) + " bytes\n";
    text += "Cards: " + std::to_string(cards.cards->Count) + "\n";
    Output out("", *file);
    out.Write(text);
    out.Finish();
  });
}

}  // namespace vellix::tool

// vellixtool info FILE: the layout and the size of a card file, for people.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <memory>

#include "formats/field_values.h"
#include "forms/field_kind.h"
#include "tool/card_source.h"
#include "tool/commands.h"
#include "tool/output.h"

namespace vellix::tool {

using namespace formats;
namespace {

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so "é", two bytes, counts as
// 1. Padding by size() would push the columns after such a name out of line.
std::size_t Characters(std::string_view utf8) {
  return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// The kind's own members: "length 12, min 0, max 150".
std::string Limits(const Column& column) {
  std::string limits;
  // The kind's table supplies both the names and the getters, so a member added to it shows up
  // here without a change.
  for (const KindMember& member : KindInfo(column.kind).members) {
    if (!limits.empty()) limits += ", ";
    limits.append(member.name).append(" ").append(std::to_string(member.get(*column.field)));
  }
  return limits;
}

struct InfoOptions {
  std::string file;
};

void RunInfo(const InfoOptions& options) {
  const CardFile cards = OpenCardFile(options.file, CardFileAccess::kToRead);
  const Form& form = *cards.form;
  const std::vector<Column> columns = ColumnsOf(form);
  // The widest name has to be known before the first field line is built. It is the maximum of the
  // same counts that are subtracted below, so the padding length never wraps below zero.
  std::size_t width = 0;
  for (const Column& column : columns) width = std::max(width, Characters(column.name));

  std::string text = "File: " + options.file + "\n";
  text += "Window: columns " + std::to_string(form.X1) + " to " + std::to_string(form.X2) +
          ", rows " + std::to_string(form.Y1) + " to " + std::to_string(form.Y2) + "\n";
  text += "Fields: " + std::to_string(columns.size()) + "\n";
  for (const Column& column : columns) {
    text += "  " + column.name + std::string(width - Characters(column.name), ' ');
    std::string kind(KindName(column.kind));
    // Pads the kind to eight characters, "string" with two blanks, and "at column" follows with no
    // blank of its own. A name of eight or more would run into it or be cut.
    kind.resize(8, ' ');
    text += "  " + kind + "at column " + std::to_string(column.field->X) + ", row " +
            std::to_string(column.field->Y) + ", " + Limits(column) + "\n";
  }
  text += "Record size: " + std::to_string(cards.cards->RecordSize) + " bytes\n";
  text += "Cards: " + std::to_string(cards.cards->Count) + "\n";
  // Opened only once the text is complete, so a card file that cannot be read leaves nothing
  // printed. The empty path selects standard output.
  Output out("", options.file);
  out.Write(text);
  out.Finish();
}

}  // namespace

void RegisterInfoCommand(CLI::App& program, int& /*exit_status*/) {
  CLI::App* command = program.add_subcommand(
      "info", "Describes a card file: its window, each field, the record size and the cards.");
  // Shared with the callback because parsing fills the options and runs the command after this
  // function has returned.
  auto options = std::make_shared<InfoOptions>();
  command->add_option("FILE", options->file, "the card file")->required()->type_name("");
  command->callback(CommandRun([options] { RunInfo(*options); }));
}

}  // namespace vellix::tool

/*
 * Turns command-line text into the bytes of one card and prints card records as CSV. AssignmentsOf
 * splits the arguments, and ReadAssignments passes the pairs through a CardFiller into the file's
 * form, then copies the form out as a record for the caller to place. The form is shared working
 * state, so its former contents are lost on the way. Bad input is reported by exception.
 */
#include "tool/card_change.h"

#include <CLI/CLI.hpp>
#include <cstdio>

#include "formats/card_writers.h"
#include "formats/field_lookup.h"
#include "formats/value_parse.h"
#include "tool/commands.h"
#include "tool/output.h"

namespace vellix::tool {

using namespace formats;

ImportOptions ImportReading(const ValueReading& reading) {
  ImportOptions options;
  options.values = reading.values;
  options.decimal_given = ReadNumberSigns(reading.signs, options.values);
  return options;
}

std::vector<Assignment> AssignmentsOf(const std::vector<std::string>& arguments) {
  std::vector<Assignment> assignments;
  for (const std::string& argument : arguments) {
    // The first "=" splits, so "A=B=C" gives the name "A" and the value "B=C", and "A=" gives an
    // empty value; "=B" is refused.
    const std::size_t equals = argument.find('=');
    if (equals == std::string::npos || equals == 0) {
      throw CLI::ValidationError("\"" + ShownInMessage(argument) + "\" is not FIELD=VALUE");
    }
    assignments.push_back({argument.substr(0, equals), argument.substr(equals + 1)});
  }
  return assignments;
}

// The pointers returned point into `columns`, which must outlive them.
std::vector<const Column*> ReadAssignments(CardFile& file, const std::vector<Column>& columns,
                                           const std::vector<Assignment>& assignments,
                                           const ValueReading& reading, bool adding,
                                           const std::string& name, std::vector<uint8_t>& record) {
  // With check the filler leaves the card list alone and keeps what it
  // refuses: the card it reads stays in the form.
  ImportOptions options = ImportReading(reading);
  options.check = true;
  // Its count of cards is then only the one it reads.
  options.replace = !adding;
  CardFiller filler(file, options, "the command line");
  std::vector<const Column*> named;
  filler.Begin(0);
  for (const Assignment& assignment : assignments) {
    const Column& column = ColumnNamed(columns, assignment.name, name);
    named.push_back(&column);
    // The filler takes a column's index, found by pointer distance: the third column gives 2. This
    // needs ColumnNamed to return an element of `columns` itself.
    filler.PutOnce(static_cast<int>(&column - columns.data()), assignment.value);
    // Refusals are collected, not thrown, so looking after each value stops at the first bad one.
    if (!filler.Refusals().empty()) throw CommandError(filler.Refusals().front());
  }
  filler.End();
  NoteValueChanges(filler.Changes());
  // As long as a card's record too: the loader's checks keep every column
  // within that, and the caller copies columns out of it.
  record.assign(
      std::max<std::size_t>(static_cast<std::size_t>(std::max<int16_t>(file.form->Size, 0)),
                            file.cards->RecordSize),
      0);
  // Get receives a bare pointer, so the buffer is sized first. With Size 40 and RecordSize 48 it
  // has 48 bytes, the last 8 left zero.
  file.form->Get(record.data());
  return named;
}

void RequireSelection(std::string_view command, bool where_given, bool all) {
  if (where_given || all) return;
  throw CLI::ValidationError(std::string(command) +
                             " changes the cards that --where picks; give --all for every card");
}

void WriteRows(CardFile& file, const std::vector<Column>& columns,
               const std::vector<const uint8_t*>& rows) {
  // The rows are pointers, so their records must stay in place until the writing ends.
  Output out("-", "");
  const auto writer = MakeCardWriter(Format::kCsv, *file.form, columns, out);
  WriteCards(*writer, [&](const auto& visit) {
    for (const uint8_t* row : rows) visit(row);
  });
  out.Finish();
}

void RegisterChangeCommands(CLI::App& program, int& exit_status) {
  RegisterAddCommand(program, exit_status);
  RegisterSetCommand(program, exit_status);
  RegisterDeleteCommand(program, exit_status);
  RegisterReshapeCommand(program, exit_status);
}

}  // namespace vellix::tool

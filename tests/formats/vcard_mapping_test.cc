#include "formats/vcard_mapping.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "codepage/cp437.h"
#include "formats/value_parse.h"
#include "formats/vcard_import.h"
#include "formats/vcard_reader.h"
#include "formats/vcard_writer.h"
#include "forms/form.h"
#include "forms/string_field.h"

namespace vellix::formats {
namespace {

// The line that a field of the row writes for the value "v" (beside
// "p" in N's other part of the pair).
std::string LineOf(const ContactProperty& row, int partner_part) {
  std::string line(row.property);
  if (row.slot == ContactSlot::kBday) return "BDAY;VALUE=text:v";
  if (!row.type.empty()) line += ";TYPE=" + std::string(row.type);
  line += ":";
  if (row.part < 0) return line + "v";
  for (int i = 0; i < static_cast<int>(PartsOf(row.property)); ++i) {
    if (i > 0) line += ";";
    if (i == row.part) line += "v";
    if (i == partner_part) line += "p";
  }
  return line;
}

// Every name of the table, in a form of its own, takes its row both ways:
// the export writes its value as the row's property, and the import of
// that vCard puts it back into the field.
TEST(VcardMapping, EveryNameTakesItsRowBothWays) {
  std::size_t names = 0;
  for (const ContactProperty& row : ContactProperties()) {
    for (const std::string_view name : row.names) {
      SCOPED_TRACE(std::string(name));
      ++names;
      std::string title;
      ASSERT_EQ(ToCp437(name, title), "");
      Form form(1, 1, 80, 25);
      form.Add(new StringField(1, 1, title + ":", 30));
      // N's family and given names are mapped in pairs.
      int partner_part = -1;
      if (row.slot == ContactSlot::kFamily || row.slot == ContactSlot::kGiven) {
        const bool family = row.slot == ContactSlot::kFamily;
        form.Add(new StringField(1, 2, family ? "Given name" : "Surname", 30));
        partner_part = family ? 1 : 0;
      }
      const std::vector<Column> columns = ColumnsOf(form);
      ASSERT_EQ(columns[0].name, name);
      const ContactMapping mapping = MapContacts(columns, {});
      EXPECT_EQ(mapping.Column(row.slot), 0);
      std::vector<std::string> values = {"v"};
      if (partner_part >= 0) values.push_back("p");
      std::string out;
      ContactLines(columns, mapping).Contact(values, 1, "urn:x", out);
      EXPECT_NE(out.find("\r\n" + LineOf(row, partner_part) + "\r\n"), std::string::npos) << out;
      VcardReader reader(out);
      Vcard card;
      ASSERT_TRUE(reader.Next(card));
      std::map<std::string, std::size_t> passed;
      const std::vector<ContactValue> back = ContactValues(card, 1, mapping, columns, passed);
      ASSERT_FALSE(back.empty());
      EXPECT_EQ(back[0].column, 0);
      EXPECT_EQ(back[0].text, "v");
    }
  }
  EXPECT_GT(names, 300u);
}

// A name in two rows would go to the first alone; names the same but for
// their case would find each other's fields.
TEST(VcardMapping, EachNameIsInOneRowAndTheLanguagesAreThere) {
  std::map<std::string, std::string> seen;
  for (const ContactProperty& row : ContactProperties()) {
    for (const std::string_view name : row.names) {
      std::string folded;
      ASSERT_EQ(ToCp437(name, folded), "");
      for (char& c : folded) c = static_cast<char>(cp437::FoldCase(static_cast<uint8_t>(c)));
      const auto [at, fresh] = seen.emplace(folded, std::string(row.key));
      EXPECT_TRUE(fresh) << name << " in " << row.key << " and " << at->second;
    }
  }
  const std::vector<std::pair<std::string, std::string>> words = {
      {"Telefon", "TEL"},        {"Téléphone", "TEL"},        {"Teléfono", "TEL"},
      {"Straße", "ADR.street"},  {"Rue", "ADR.street"},       {"Calle", "ADR.street"},
      {"PLZ", "ADR.code"},       {"Code postal", "ADR.code"}, {"Ort", "ADR.locality"},
      {"Ville", "ADR.locality"}, {"Geburtstag", "BDAY"},      {"Anniversaire", "BDAY"},
      {"Telefono", "TEL"},       {"Telefoon", "TEL"},         {"Postnummer", "ADR.code"},
      {"Fornavn", "N.given"},    {"Förnamn", "N.given"},      {"Achternaam", "N.family"},
  };
  for (const auto& [word, key] : words) {
    std::string folded;
    ASSERT_EQ(ToCp437(word, folded), "");
    for (char& c : folded) c = static_cast<char>(cp437::FoldCase(static_cast<uint8_t>(c)));
    EXPECT_EQ(seen[folded], key) << word;
  }
}

// The manual lists every row with all its names, as the table has them.
TEST(VcardMapping, TheManualListsTheTable) {
  std::ifstream in(VELLIX_MANUAL);
  const std::string manual{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_FALSE(manual.empty());
  const auto roff = [](std::string_view text) {
    std::string out;
    for (const char c : text) {
      if (c == '-')
        out += "\\-";
      else if (c == '\'')
        out += "\\(aq";
      else
        out += c;
    }
    return out;
  };
  for (const ContactProperty& row : ContactProperties()) {
    std::string names;
    for (const std::string_view name : row.names) {
      if (!names.empty()) names += ", ";
      names += roff(name);
    }
    const std::string entry = ".TP\n.B " + roff(row.key) + "\n" + names + ".\n";
    EXPECT_NE(manual.find(entry), std::string::npos) << entry;
  }
}

}  // namespace
}  // namespace vellix::formats

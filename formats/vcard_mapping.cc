/*
 * Decides which field of a form stands for which vCard property, and supplies the texts that
 * depend on that choice. One table in slot order drives it: the user's rules claim fields first,
 * then the names in the table claim what is left, and the remaining fields get X-VELLIX- names,
 * with a shared list of taken fields keeping each field to one use. The resulting mapping is then
 * only read, by lookups and by the functions that make up a full name. Birthdays are converted
 * separately, with the original notation reported beside the date so that it can be restored.
 */
#include "formats/vcard_mapping.h"

#include <algorithm>

#include "formats/field_lookup.h"
#include "formats/format_error.h"
#include "formats/value_parse.h"
#include "formats/words.h"
#include "forms/field_kind.h"

namespace vellix::formats {
namespace {

// In ContactSlot's order. The names: English first, then German, French,
// Spanish, Italian, Dutch, Swedish, Danish and Norwegian, each name once in
// the table (a word two languages share stands where it first appears).
// Only names that code page 437 can hold, as a field's title must.
const ContactProperty kProperties[] = {
    {ContactSlot::kFn, "FN", "FN", "", -1,
     {"Name", "Full name", "Fullname", "Display name", "Vollständiger Name", "Anzeigename",
      "Nom complet", "Nombre completo", "Nome completo", "Volledige naam", "Naam",
      "Fullständigt namn", "Namn", "Fulde navn", "Navn", "Fullt navn"}},
    {ContactSlot::kFamily, "N.family", "N", "", 0,
     {"Last name", "Surname", "Family name", "Nachname", "Familienname", "Nom", "Nom de famille",
      "Apellido", "Apellidos", "Cognome", "Achternaam", "Efternamn", "Efternavn", "Etternavn"}},
    {ContactSlot::kGiven, "N.given", "N", "", 1,
     {"First name", "Given name", "Vorname", "Prénom", "Nombre", "Nome", "Voornaam", "Förnamn",
      "Fornavn"}},
    {ContactSlot::kAdditional, "N.additional", "N", "", 2,
     {"Middle name", "Additional names", "Zweiter Vorname", "Deuxième prénom", "Segundo nombre",
      "Secondo nome", "Tweede naam", "Mellannamn", "Mellemnavn", "Mellomnavn"}},
    {ContactSlot::kPrefix, "N.prefix", "N", "", 3,
     {"Prefix", "Name prefix", "Honorific", "Anrede", "Namenspräfix", "Civilité", "Préfixe",
      "Tratamiento", "Prefijo", "Titolo", "Prefisso", "Aanhef", "Voorvoegsel", "Tilltal",
      "Tiltale"}},
    {ContactSlot::kSuffix, "N.suffix", "N", "", 4,
     {"Suffix", "Name suffix", "Namenszusatz", "Suffixe", "Sufijo", "Suffisso", "Achtervoegsel",
      "Namnsuffix", "Navnetillæg", "Navnetillegg"}},
    {ContactSlot::kOrg, "ORG", "ORG", "", -1,
     {"Company", "Organisation", "Organization", "Firma", "Unternehmen", "Société", "Entreprise",
      "Empresa", "Organización", "Azienda", "Società", "Organizzazione", "Bedrijf", "Organisatie",
      "Företag", "Virksomhed", "Bedrift"}},
    {ContactSlot::kTitle, "TITLE", "TITLE", "", -1,
     {"Job", "Job title", "Position", "Beruf", "Berufsbezeichnung", "Poste", "Fonction", "Cargo",
      "Puesto", "Ruolo", "Qualifica", "Functie", "Befattning", "Yrkestitel", "Stilling",
      "Jobtitel", "Jobbtittel"}},
    {ContactSlot::kTel, "TEL", "TEL", "", -1,
     {"Phone", "Telephone", "Tel", "Telefon", "Téléphone", "Tél", "Teléfono", "Telefono",
      "Telefoon"}},
    {ContactSlot::kCell, "TEL.cell", "TEL", "cell", -1,
     {"Mobile", "Cell", "Mobile phone", "Handy", "Mobil", "Mobiltelefon", "Mobilnummer",
      "Portable", "Móvil", "Celular", "Cellulare", "Mobiel"}},
    {ContactSlot::kFax, "TEL.fax", "TEL", "fax", -1, {"Fax", "Telefax", "Télécopie"}},
    {ContactSlot::kWorkTel, "TEL.work", "TEL", "work", -1,
     {"Work phone", "Telefon geschäftlich", "Diensttelefon", "Téléphone professionnel",
      "Teléfono del trabajo", "Telefono ufficio", "Telefoon werk", "Arbetstelefon",
      "Arbejdstelefon", "Jobbtelefon"}},
    {ContactSlot::kHomeTel, "TEL.home", "TEL", "home", -1,
     {"Home phone", "Telefon privat", "Téléphone domicile", "Teléfono de casa", "Telefono casa",
      "Telefoon thuis", "Hemtelefon", "Hjemmetelefon"}},
    {ContactSlot::kEmail, "EMAIL", "EMAIL", "", -1,
     {"E-mail", "Email", "Mail", "Courriel", "Adresse e-mail", "Correo", "Correo electrónico",
      "Posta elettronica", "E-mailadres", "E-post"}},
    {ContactSlot::kWorkEmail, "EMAIL.work", "EMAIL", "work", -1,
     {"Work e-mail", "Work email", "E-Mail geschäftlich", "Courriel professionnel",
      "Correo del trabajo", "Email ufficio", "E-mail werk", "E-post arbete", "Arbejdsmail",
      "E-post jobb"}},
    {ContactSlot::kHomeEmail, "EMAIL.home", "EMAIL", "home", -1,
     {"Home e-mail", "Home email", "E-Mail privat", "Courriel personnel", "Correo personal",
      "Email personale", "E-mail thuis", "E-post hem", "Privat e-mail", "E-post privat"}},
    {ContactSlot::kUrl, "URL", "URL", "", -1,
     {"Web", "Homepage", "Website", "URL", "Webseite", "Internetseite", "Site web", "Sitio web",
      "Página web", "Sito web", "Webbplats", "Hemsida", "Hjemmeside", "Nettside"}},
    {ContactSlot::kBox, "ADR.box", "ADR", "", 0,
     {"PO box", "Post office box", "Postfach", "Boîte postale", "Apartado postal",
      "Casella postale", "Postbus", "Postbox", "Postboks"}},
    {ContactSlot::kExtended, "ADR.extended", "ADR", "", 1,
     {"Extended address", "Address line 2", "Adresszusatz", "Complément d'adresse",
      "Dirección adicional", "Indirizzo aggiuntivo", "Adresregel 2", "Adressrad 2",
      "Adresselinje 2"}},
    {ContactSlot::kStreet, "ADR.street", "ADR", "", 2,
     {"Street", "Address", "Straße", "Strasse", "Adresse", "Rue", "Calle", "Dirección", "Via",
      "Indirizzo", "Straat", "Adres", "Gata", "Gatuadress", "Adress", "Gade", "Vej", "Gate",
      "Gateadresse"}},
    {ContactSlot::kLocality, "ADR.locality", "ADR", "", 3,
     {"Town", "City", "Ort", "Stadt", "Wohnort", "Ville", "Localité", "Ciudad", "Localidad",
      "Población", "Città", "Località", "Plaats", "Woonplaats", "Stad", "Postort", "By", "Sted",
      "Poststed"}},
    {ContactSlot::kRegion, "ADR.region", "ADR", "", 4,
     {"Region", "State", "Province", "County", "Bundesland", "Kanton", "Département", "Région",
      "Provincia", "Estado", "Región", "Regione", "Provincie", "Län", "Fylke"}},
    {ContactSlot::kCode, "ADR.code", "ADR", "", 5,
     {"Postcode", "Zip", "Postal code", "Zip code", "PLZ", "Postleitzahl", "Code postal",
      "Código postal", "CAP", "Postnummer"}},
    {ContactSlot::kCountry, "ADR.country", "ADR", "", 6,
     {"Country", "Land", "Pays", "País", "Paese", "Nazione"}},
    {ContactSlot::kBday, "BDAY", "BDAY", "", -1,
     {"Born", "Birthday", "Birth", "Date of birth", "Geburtstag", "Geburtsdatum", "Anniversaire",
      "Date de naissance", "Cumpleaños", "Fecha de nacimiento", "Compleanno", "Data di nascita",
      "Verjaardag", "Geboortedatum", "Födelsedag", "Födelsedatum", "Bursdag"}},
    {ContactSlot::kNote, "NOTE", "NOTE", "", -1,
     {"Note", "Notes", "Comment", "Remarks", "Notiz", "Notizen", "Bemerkung", "Anmerkung",
      "Remarque", "Commentaire", "Nota", "Notas", "Comentario", "Commento", "Notitie",
      "Opmerking", "Anteckning", "Anteckningar", "Noter", "Bemærkning", "Notat", "Merknad"}},
    {ContactSlot::kUid, "UID", "UID", "", -1, {"UID"}},
};
// This checks the number of rows, not their order. PropertyOf indexes the table by slot, so a new
// row must stand at the same place as its enumerator, or lookups return the wrong property.
static_assert(std::size(kProperties) == kContactSlots);

bool IsYearField(const Column& column) {
  // A year field is a whole number whose declared range stays within four digits: 1900 to 2100
  // qualifies, 0 to 2100 does not, and neither does a field lacking either bound.
  if (!IsTypedWholeNumber(column.kind)) return false;
  const std::optional<int32_t> min = MemberOf(*column.field, "min");
  const std::optional<int32_t> max = MemberOf(*column.field, "max");
  return min && max && *min >= 1000 && *max <= 9999 && *min <= *max;
}

// Whether the field may take the slot by its name: a birthday must be text
// or a year, since any other number would make no date.
bool FitsByName(ContactSlot slot, const Column& column) {
  // Only the search by names asks this. A user's rule may put the birthday in a field that would
  // fail here.
  return slot != ContactSlot::kBday || !IsNumber(column.kind) || IsYearField(column);
}

std::string ExtraName(std::string_view name) {
  std::string out = "X-VELLIX-";
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = AsciiUpper(name[i]);
    const auto code = static_cast<unsigned char>(c);
    // The lead byte of a character outside ASCII has already become one dash, so skipping the rest
    // gives one dash per character: "Größe 2" becomes "X-VELLIX-GR--E-2". Different names can end
    // up alike, which NameExtras resolves.
    if (code >= 0x80 && code < 0xC0) continue;  // the rest of a UTF-8 character
    const bool kept = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    out.push_back(kept ? c : '-');
  }
  return out;
}

}  // namespace

std::span<const ContactProperty> ContactProperties() {
  return kProperties;
}

const ContactProperty& PropertyOf(ContactSlot slot) {
  // A direct index, valid only because the rows stand in the order of the enumerators.
  return kProperties[static_cast<std::size_t>(slot)];
}

// The number of components in the property's structured value, matching the highest `part` of its
// rows plus one; 0 marks a property that isn't split into parts.
std::size_t PartsOf(std::string_view property) {
  if (property == "N") return 5;
  if (property == "ADR") return 7;
  return 0;
}

std::string_view SlotKey(ContactSlot slot) {
  return PropertyOf(slot).key;
}

bool ContactMapping::AnyPart(std::string_view property) const {
  // True as soon as one row of the property has a field; for N and ADR this decides whether the
  // whole property may compete on import.
  return std::any_of(std::begin(kProperties), std::end(kProperties), [&](const ContactProperty& p) {
    return p.property == property && Column(p.slot) >= 0;
  });
}

int ContactMapping::ExtraNamed(std::string_view name) const {
  for (std::size_t i = 0; i < extra.size(); ++i) {
    // An empty entry marks a column that a slot took, so it must not match. The comparison is
    // exact, case included.
    if (!extra[i].empty() && extra[i] == name) return static_cast<int>(i);
  }
  return -1;
}

std::vector<std::string> ContactMapping::ExtraFields(const std::vector<formats::Column>& columns) const {
  std::vector<std::string> names;
  // Both bounds are checked because `extra` is filled only by MapContacts and may be shorter than
  // the columns. Fields that hold nothing are left out, as there is no value to report.
  for (std::size_t i = 0; i < columns.size() && i < extra.size(); ++i) {
    if (!extra[i].empty() && !HoldsNothing(columns[i])) names.push_back(columns[i].name);
  }
  return names;
}

namespace {

// What the user's --map rules say, into `mapping`: each rule's slot is
// `ruled`, its field `taken`.
void ApplyRules(const std::vector<Column>& columns, const std::vector<std::string>& rules,
                ContactMapping& mapping, std::array<bool, kContactSlots>& ruled,
                std::vector<bool>& taken) {
  for (const std::string& rule : rules) {
    // The first equals sign splits the rule, so a field's name may contain further ones:
    // "NOTE=a=b" maps NOTE to the field "a=b".
    const std::size_t equals = rule.find('=');
    const std::string shown = "--map " + ShownInMessage(rule);
    if (equals == std::string::npos) throw FormatError(shown + ": not PROPERTY=FIELD");
    const std::string_view key = std::string_view(rule).substr(0, equals);
    const std::string_view name = std::string_view(rule).substr(equals + 1);
    const auto row = std::find_if(std::begin(kProperties), std::end(kProperties),
                                  [&](const ContactProperty& p) { return SameIgnoringCase(p.key, key); });
    if (row == std::end(kProperties)) throw FormatError(shown + ": no such property");
    const auto index = static_cast<std::size_t>(row->slot);
    // Tested before the empty field name is accepted, so "FN=" followed by "FN=Name" is refused as
    // well.
    if (ruled[index]) throw FormatError(shown + ": " + std::string(row->key) + " given twice");
    ruled[index] = true;
    // A rule such as "FN=" leaves the property without a field on purpose. The slot is already
    // marked as ruled, which keeps MapByNames from filling it again.
    if (name.empty()) continue;
    const int found = ColumnIndexNamed(columns, name);
    if (found < 0) throw FormatError(shown + ": " + NoFieldNamed(columns, name));
    const auto place = static_cast<std::size_t>(found);
    // One field can serve only one property, since on import two would write to the same place.
    if (taken[place]) throw FormatError(shown + ": field " + columns[place].name + " given twice");
    taken[place] = true;
    mapping.column[index] = static_cast<int>(place);
  }
}

// The rows that no rule gave, each to the first field in form order whose
// name fits it and that nothing took, in table order.
void MapByNames(const std::vector<Column>& columns, const std::array<bool, kContactSlots>& ruled,
                ContactMapping& mapping, std::vector<bool>& taken) {
  // Rows are served in table order, so when two rows could use the same field the earlier one gets
  // it and the later one must find another.
  for (const ContactProperty& row : kProperties) {
    const auto index = static_cast<std::size_t>(row.slot);
    if (ruled[index]) continue;
    int best = -1;
    for (const std::string_view name : row.names) {
      const int found = ColumnIndexNamed(columns, name);
      if (found < 0 || taken[static_cast<std::size_t>(found)] ||
          !FitsByName(row.slot, columns[static_cast<std::size_t>(found)])) {
        continue;
      }
      // The smallest column wins, whatever the order of the names in the row: with "Surname" at
      // column 2 and "Last name" at column 5, the family name goes to 2 although "Last name" is
      // listed first.
      if (best < 0 || found < best) best = found;
    }
    if (best < 0) continue;
    mapping.column[index] = best;
    taken[static_cast<std::size_t>(best)] = true;
  }
  // N's family and given names are both or none, by name; a rule may give
  // one alone.
  const auto family = static_cast<std::size_t>(ContactSlot::kFamily);
  const auto given = static_cast<std::size_t>(ContactSlot::kGiven);
  for (const auto& [one, other] : {std::pair{family, given}, std::pair{given, family}}) {
    // A form with "Surname" but no given name loses that mapping here, and NameExtras then gives
    // the field an X-VELLIX- name. If a rule spoke about the other half, even "N.given=" with no
    // field, the lone half stays. A freed field is not offered to the other rows again.
    if (!ruled[one] && mapping.column[one] >= 0 && mapping.column[other] < 0 && !ruled[other]) {
      taken[static_cast<std::size_t>(mapping.column[one])] = false;
      mapping.column[one] = -1;
    }
  }
}

// The X-VELLIX- names of the fields that no row took.
void NameExtras(const std::vector<Column>& columns, const std::vector<bool>& taken,
                ContactMapping& mapping) {
  // Entries start empty, and those of taken fields stay so, which is how the lookups recognise
  // them.
  mapping.extra.resize(columns.size());
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (taken[i]) continue;
    const std::string base = ExtraName(columns[i].name);
    std::string name = base;
    // ExtraNamed sees the names given so far, so duplicates are numbered in form order: "Shoe
    // size" and "Shoe-size" become "X-VELLIX-SHOE-SIZE" and "X-VELLIX-SHOE-SIZE-2". Reordering
    // such fields changes which one gets the number, and with it where an older vCard's values go.
    for (int repeat = 2; mapping.ExtraNamed(name) >= 0; ++repeat) {
      name = base + "-" + std::to_string(repeat);
    }
    mapping.extra[i] = std::move(name);
  }
}

}  // namespace

// Built in a fixed order: rules before names, so that the user's choice prevails, and the extras
// last, since they go to whatever is still untaken. Bad rules throw before any name is looked at.
ContactMapping MapContacts(const std::vector<Column>& columns,
                           const std::vector<std::string>& rules) {
  ContactMapping mapping;
  // Column 0 is a real field, so an unmapped slot has to be -1 and not the zero a cleared array
  // would hold.
  mapping.column.fill(-1);
  std::array<bool, kContactSlots> ruled{};
  std::vector<bool> taken(columns.size(), false);
  ApplyRules(columns, rules, mapping, ruled, taken);
  MapByNames(columns, ruled, mapping, taken);
  const int bday = mapping.Column(ContactSlot::kBday);
  if (bday >= 0) {
    // The kind alone decides, without the range that IsYearField asks for, so a whole number field
    // that a rule chose for the birthday is also treated as a year.
    mapping.year_bday = IsTypedWholeNumber(columns[static_cast<std::size_t>(bday)].kind);
  }
  NameExtras(columns, taken, mapping);
  return mapping;
}

std::string ExtraFieldsMessage(const std::vector<std::string>& names) {
  if (names.empty()) return {};
  std::string list;
  for (const std::string& name : names) {
    if (!list.empty()) list.append(", ");
    list.append(name);
  }
  // The wording follows the count in three places: "has", "goes" and "map it" for one field,
  // "have", "go" and "map them" for several.
  const bool one = names.size() == 1;
  return Counted(names.size(), "field") + (one ? " has" : " have") + " no vCard property and " +
         (one ? "goes" : "go") + " out as X-VELLIX-: " + list + (one ? " (map it" : " (map them") +
         " with --map PROPERTY=FIELD)";
}

// The result is never empty: the given and family names, else the first filled field that isn't a
// number, else the card's number. The import compares a card's FN with this text to tell whether
// the FN would be lost, so a change here also changes what is counted there. `values` must have an
// entry for each column.
std::string DerivedFn(const ContactMapping& mapping, const std::vector<Column>& columns,
                      const std::vector<std::string>& values, std::size_t number) {
  const int given = mapping.Column(ContactSlot::kGiven);
  const int family = mapping.Column(ContactSlot::kFamily);
  std::string fn;
  // Given name first, so Ann and Lee give "Ann Lee"; if one of them is empty or unmapped, the
  // other stands alone without a space.
  for (const int column : {given, family}) {
    if (column < 0 || values[static_cast<std::size_t>(column)].empty()) continue;
    if (!fn.empty()) fn.push_back(' ');
    fn.append(values[static_cast<std::size_t>(column)]);
  }
  if (!fn.empty()) return fn;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    // Numbers are passed over because a bare amount or year would make a poor name. Third in its
    // input, a card with nothing but numbers is called "3".
    if (!IsNumber(columns[i].kind) && !values[i].empty()) return values[i];
  }
  return std::to_string(number);
}

// Accepts a few fixed notations and returns the date without the dashes that full dates and
// month-day dates may carry, or an empty string for anything else. `form` names the notation only
// when dashes were removed, and is empty when the value is returned unchanged or refused.
std::string BdayDate(std::string_view value, std::string_view& form) {
  form = {};
  const auto digits = [&](std::size_t from, std::size_t count) {
    // The length is tested first, which keeps the iterators within the value.
    return value.size() >= from + count &&
           std::all_of(value.begin() + static_cast<std::ptrdiff_t>(from),
                       value.begin() + static_cast<std::ptrdiff_t>(from + count),
                       [](char c) { return c >= '0' && c <= '9'; });
  };
  // Reads two characters as a number and checks nothing, so `digits` must have confirmed them
  // first; each condition below tests in that order.
  const auto number = [&](std::size_t from) {
    return (value[from] - '0') * 10 + (value[from + 1] - '0');
  };
  const auto month_day = [&](std::size_t month, std::size_t day) {
    const int m = number(month);
    const int d = number(day);
    // Month and day are held to 1-12 and 1-31 separately: "19851304" is refused for its month 13.
    return m >= 1 && m <= 12 && d >= 1 && d <= 31;
  };
  if (value.size() == 4 && digits(0, 4)) return std::string(value);
  // Two notations have seven characters, "1985-04" and "--04-12"; the leading four digits tell
  // them apart. A year with a month keeps its dash and needs no form.
  if (value.size() == 7 && digits(0, 4) && value[4] == '-' && digits(5, 2)) {
    const int m = number(5);
    return m >= 1 && m <= 12 ? std::string(value) : std::string();
  }
  if (value.size() == 8 && digits(0, 8)) {
    return month_day(4, 6) ? std::string(value) : std::string();
  }
  // Already the compact notation for a birthday without its year, so "--0412" passes through
  // unchanged.
  if (value.size() == 6 && value.substr(0, 2) == "--" && digits(2, 4)) {
    return month_day(2, 4) ? std::string(value) : std::string();
  }
  if (value.size() == 7 && value.substr(0, 2) == "--" && digits(2, 2) && value[4] == '-' &&
      digits(5, 2) && month_day(2, 5)) {
    // "--04-12" becomes "--0412". The import puts the dash back when it finds this same string in
    // X-VELLIX-FORM, so the two spellings must agree.
    form = "--MM-DD";
    return "--" + std::string(value.substr(2, 2)) + std::string(value.substr(5, 2));
  }
  if (value.size() == 10 && digits(0, 4) && value[4] == '-' && digits(5, 2) && value[7] == '-' &&
      digits(8, 2) && month_day(5, 8)) {
    // "1985-04-12" becomes "19850412", again with the form that lets the import restore it.
    form = "YYYY-MM-DD";
    std::string date(value.substr(0, 4));
    date.append(value.substr(5, 2));
    date.append(value.substr(8, 2));
    return date;
  }
  return {};
}

}  // namespace vellix::formats

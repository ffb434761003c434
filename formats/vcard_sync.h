// A card file and a folder of vCards kept in step, both ways, with what
// the last sync left in DIR/.vellix-sync: for each contact the card's UID,
// the vCard's UID, its file's name, a hash of that file's bytes and the
// card's field values, as last synced.
//
// Since the last sync, a contact new on one side is added to the other (a
// vCard at the end of the card file); changed on one side only, changed on
// the other; removed on one side and unchanged on the other, removed from
// the other; changed on both sides in different fields, merged field by
// field. The same field changed differently on both sides, or a contact
// changed on one side and removed on the other, is a conflict: left as it
// is on both sides and in the state, unless `prefer` chooses a side.
//
// Cards and vCards are paired by the UID inside the file, never by the
// file's name. A vCard without a UID gets one, written into its file; a
// vCard whose UID the card's UID field cannot hold is paired with the
// card of "urn:uuid:" and the name-based UUID of it, and keeps its own. A
// card whose UID field is empty gets a random one.
//
// A card's change written to its vCard replaces only the values of the
// properties whose fields changed, in place, with their group and
// parameters (item1.TEL;TYPE=CELL) unless these tell how the value is
// written (ENCODING, CHARSET, VALUE; BDAY is written anew); what the vCard
// lacked goes in before END:VCARD; every other line of the file (a photo,
// a second address, other programs' properties) is kept as it was. A
// vCard changed only in properties that no field takes is no change of
// the card. The vCard's values reach the fields as an import with
// --flatten and --transliterate takes them; one that a field refuses
// stops the sync before anything is written.
//
// The order of the writes makes a sync killed anywhere and run again end
// as one that was not: UIDs into the vCards that lack one, then the card
// file (by the caller's `save`), then the vCard files, each by way of a
// temporary name, then the state, last.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "cards/card_file.h"
#include "formats/field_values.h"
#include "formats/vcard_mapping.h"

namespace vellix::formats {

inline constexpr std::string_view kSyncStateName = ".vellix-sync";

enum class SyncPrefer : uint8_t { kNone, kFile, kDir };

struct SyncReport {
  std::size_t to_dir = 0;    // vCards written or made
  std::size_t from_dir = 0;  // cards changed or added
  std::size_t removed = 0;   // on either side
  // "conflict: NAME (UID) changed in FILE and in DIR; run again with
  // --prefer file or --prefer dir to choose", one per contact.
  std::vector<std::string> conflicts;
};

struct SyncSides {
  CardFile& file;
  const std::vector<Column>& columns;
  const ContactMapping& mapping;
  std::string file_name;  // as given, for messages
  std::string dir;        // as given
};

// Syncs; calls `save` once when the cards changed, before any vCard file
// is written. Throws FormatError for what stops it: a vCard that is no
// vCard or whose value a field refuses ("DIR/x.vcf: ..."), two vCards or
// two cards of one UID, a state that cannot be read, a failed write.
SyncReport SyncCardsAndFolder(const SyncSides& sides, SyncPrefer prefer,
                              const std::function<void()>& save);

// Adds a string field titled "UID: " of 45 characters (a UUID URN) on the
// first free row below the lowest field, at the first field's column, to
// the form and an empty one to every card. Throws FormatError when the
// form has no room for it.
void AddUidField(CardFile& file, const std::string& file_name);

// "2 cards to DIR, 1 card from DIR, 1 removed, 0 conflicts".
std::string SyncCountsMessage(const SyncReport& report, const std::string& dir);

}  // namespace vellix::formats

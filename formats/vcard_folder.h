// A folder of vCards, one vCard a file, as address-book folders keep them
// and as vdirsyncer keeps one in step with a server: the files' names, and
// reading and writing them through the table of system calls.
//
// A file is written to a temporary name in the folder (".vellix-" and six
// characters: never "*.vcf", since the programs that share the folder take
// every such file, hidden ones too), flushed, and renamed to its name, so
// that the name holds the old file or the new one whole.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "cards/card_list.h"
#include "formats/card_filler.h"
#include "formats/field_values.h"
#include "formats/vcard_mapping.h"

namespace vellix::formats {

// The name of a vCard's file: its UID, each byte outside A-Za-z0-9._-
// percent-encoded, and ".vcf"; a UID whose name would pass 200 bytes is
// named by its name-based UUID instead.
std::string VcardFileName(std::string_view uid);

// DIR/NAME, with one slash between.
std::string FolderPath(const std::string& dir, const std::string& name);

struct FolderListing {
  bool exists = false;
  std::vector<std::string> vcards;  // the *.vcf names, in name order
  std::vector<std::string> others;  // every other name, in name order
};

// What the folder holds; exists false for a missing one. Throws
// FormatError ("Cannot open file: DIR") when it cannot be read.
FolderListing ListFolder(const std::string& dir);

// Makes the folder; throws FormatError ("Cannot create file: DIR").
void MakeFolder(const std::string& dir);

// Writes `bytes` as DIR/NAME by way of a temporary name; throws
// FormatError ("Disk write error: DIR/NAME"), leaving the name as it was.
void PutFolderFile(const std::string& dir, const std::string& name, std::string_view bytes);

// Removes DIR/NAME; a file already gone is no failure. Throws FormatError
// ("Cannot remove file: DIR/NAME").
void RemoveFolderFile(const std::string& dir, const std::string& name);

// Flushes the folder's entries (the renames and removals) to the disk.
void FlushFolder(const std::string& dir);

// Gives every card whose UID field is empty "urn:uuid:" and a random UUID;
// true when any card changed. Throws FormatError when the UID field is
// too short to hold one ("field UID holds 20 characters; a UID takes 45").
bool FillEmptyUids(Form& form, CardList& cards, const std::vector<Column>& columns,
                   const ContactMapping& mapping);

// The UID a card goes out with: its UID field's value, else the name-based
// UID of the card file's base name `base` and its values.
std::string CardUid(const ContactMapping& mapping, std::string_view base,
                    const std::vector<std::string>& values);

// Every card as a vCard 4.0 file named by its UID into `dir`, which is
// made when missing and must be empty otherwise ("DIR is not empty").
// Refuses two cards of one UID before it writes anything. `base` is the
// card file's base name, for the UIDs of a file without a UID field.
void WriteVcardFolder(const CardList& cards, const std::vector<Column>& columns,
                      const ContactMapping& mapping, std::string_view base, const std::string& dir);

// Every *.vcf file of `dir`, in name order, read as import -f vcard reads
// one input (each file the input that messages name), with the encoding
// given (empty: UTF-8); the other entries are passed over and counted in a
// note. Throws FormatError for a missing folder and for one without a
// *.vcf file.
void ReadVcardFolder(const std::string& dir, const std::string& encoding, CardFiller& cards);

// The data values of a card's columns.
std::vector<std::string> ValuesOf(const std::vector<Column>& columns, const uint8_t* record);

}  // namespace vellix::formats

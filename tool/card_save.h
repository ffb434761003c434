// Saving a card file that a writing command has changed: the browser's own
// save, whose failures become the command's.
#pragma once

#include <string>

#include "cards/card_file.h"

namespace vellix::tool {

// Writes the whole file as the browser saves it, or throws CommandError
// with the browser's message ("Disk write error: FILE", and where the old
// contents could be kept only in a copy, "; old contents kept in COPY").
void SaveCards(const std::string& file_name, const Form& form, const CardList& cards);

}  // namespace vellix::tool

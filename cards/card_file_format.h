// The card file as a whole: the signature, then the form, then the card
// block. Both programs write it through this one sequence.
#pragma once

#include <array>
#include <cstdint>

#include "cards/card_list.h"
#include "forms/form.h"
#include "streams/stream.h"

namespace vellix {

// The first four bytes of every card file; the only thing a reader compares.
inline constexpr std::array<uint8_t, 4> kCardFileSignature = {0x66, 0x38, 0x29, 0x10};

// Writes the signature, the form (its record, its fields, the end mark) and
// the card block (from the current card on), then flushes. Does not look at
// the stream's Status: the caller tests it once afterwards.
void StoreCardFile(Stream& stream, const Form& form, const CardList& cards);

}  // namespace vellix

/*
 * Writes the three parts in fixed order, since the format is read back sequentially.
 */
#include "cards/card_file_format.h"

namespace vellix {

void StoreCardFile(Stream& stream, const Form& form, const CardList& cards) {
  stream.Write(kCardFileSignature.data(), kCardFileSignature.size());
  form.Store(stream);
  cards.Store(stream);
  stream.Flush();
}

}  // namespace vellix

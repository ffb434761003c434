// The one StoreProc and LoadProc that every field kind is registered with.
// Both move the members that Field declares and then, as one block, the
// members that the kind adds (its own Store and load constructor):
//
//   StringField                      Len                     2 bytes
//   IntegerField, PaddedIntegerField Len, Min (32), Max (32) 10 bytes
//   RealField                        Len, Decimals           4 bytes
//   SliderField                      Min, Max, Delta         6 bytes
//
// The value is never moved with the field: values live in the card records.
#pragma once

#include "streams/stream.h"

namespace vellix {

// Writes the field by the Store of its dynamic kind. An object of no field
// kind writes nothing (a stream only calls it for the kinds registered
// with it).
void StoreField(const ListNode& object, Stream& stream);
// A new field of exactly `kind`, built by that kind's load constructor; null
// for a kind that is not one of the five field kinds. The caller owns it.
ListNode* LoadField(Stream& stream, KindRef kind);

}  // namespace vellix

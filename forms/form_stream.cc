#include "forms/form_stream.h"

#include <typeinfo>

#include "forms/field_persistence.h"
#include "forms/numeric_fields.h"
#include "forms/string_field.h"

namespace vellix {

// Runs twice while the registry is built: the same four, in TypeId order,
// and nothing else.
void FormStream::RegisterTypes() {
  BufferedFileStream::RegisterTypes();
  Register(&typeid(StringField), &StoreField, &LoadField);
  Register(&typeid(IntegerField), &StoreField, &LoadField);
  Register(&typeid(PaddedIntegerField), &StoreField, &LoadField);
  Register(&typeid(RealField), &StoreField, &LoadField);
}

}  // namespace vellix

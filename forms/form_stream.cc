#include "forms/form_stream.h"

#include "forms/field_kind.h"
#include "forms/field_persistence.h"

namespace vellix {

// Runs twice while the registry is built: the same four, in TypeId order,
// and nothing else.
void FormStream::RegisterTypes() {
  BufferedFileStream::RegisterTypes();
  for (const FieldKind kind :
       {FieldKind::kString, FieldKind::kInteger, FieldKind::kPadded, FieldKind::kReal}) {
    Register(&KindInfo(kind).type, &StoreField, &LoadField);
  }
}

}  // namespace vellix

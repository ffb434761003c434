#include "forms/slider_form_stream.h"

#include <typeinfo>

#include "forms/field_persistence.h"
#include "forms/slider_field.h"

namespace vellix {

void SliderFormStream::RegisterTypes() {
  FormStream::RegisterTypes();
  Register(&typeid(SliderField), &StoreField, &LoadField);
}

}  // namespace vellix

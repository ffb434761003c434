# Field and form persistence, the form streams and the slider.
vellix_test(forms_persistence_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/field_persistence_test.cc
          ${CMAKE_CURRENT_SOURCE_DIR}/slider_field_test.cc
  LIBS vellix_forms)

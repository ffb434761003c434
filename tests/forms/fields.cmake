# Fields, the line editor and the form.
vellix_test(forms_fields_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/field_test.cc ${CMAKE_CURRENT_SOURCE_DIR}/line_editor_test.cc
  LIBS vellix_forms)
vellix_test(forms_field_kind_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/field_kind_test.cc
  LIBS vellix_forms)
vellix_test(forms_form_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/form_test.cc
  LIBS vellix_forms vellix_test_support)

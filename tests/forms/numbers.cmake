# The 6-byte real, the number-text conversions and the numeric fields.
vellix_test(forms_numbers_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/six_byte_real_test.cc
          ${CMAKE_CURRENT_SOURCE_DIR}/number_text_test.cc
          ${CMAKE_CURRENT_SOURCE_DIR}/numeric_fields_test.cc
  LIBS vellix_forms)

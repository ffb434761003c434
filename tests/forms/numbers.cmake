# The 6-byte real, the number-text conversions and the numeric fields.
vellix_test(numbers_test
  SOURCES six_byte_real_test.cc number_text_test.cc
  LIBS vellix_forms)

# The whole card file through the card-file stream kind.
vellix_test(card_file_layout_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/card_file_layout_test.cc
  LIBS vellix_cards vellix_forms)

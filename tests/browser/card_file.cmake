if(EXISTS ${CMAKE_SOURCE_DIR}/forms/slider_form_stream.h)
  vellix_test(card_file_test SOURCES card_file_test.cc LIBS vellix_browser)
endif()

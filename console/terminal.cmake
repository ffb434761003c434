# The device of the users: the console in a real terminal, on ncursesw.
set(CURSES_NEED_NCURSES TRUE)
set(CURSES_NEED_WIDE TRUE)
find_package(Curses REQUIRED)

add_library(vellix_terminal STATIC
  ${CMAKE_CURRENT_LIST_DIR}/terminal_colours.cc
  ${CMAKE_CURRENT_LIST_DIR}/terminal_device.cc
  ${CMAKE_CURRENT_LIST_DIR}/terminal_drawing.cc
  ${CMAKE_CURRENT_LIST_DIR}/terminal_glyphs.cc
  ${CMAKE_CURRENT_LIST_DIR}/terminal_input.cc
  ${CMAKE_CURRENT_LIST_DIR}/terminal_io.cc
  ${CMAKE_CURRENT_LIST_DIR}/terminal_keys.cc
  ${CMAKE_CURRENT_LIST_DIR}/terminal_line_mode.cc
  ${CMAKE_CURRENT_LIST_DIR}/terminal_probe.cc
  ${CMAKE_CURRENT_LIST_DIR}/terminal_signals.cc
  ${CMAKE_CURRENT_LIST_DIR}/terminal_tones.cc
)
target_include_directories(vellix_terminal SYSTEM PRIVATE ${CURSES_INCLUDE_DIRS})
target_compile_options(vellix_terminal PRIVATE ${CURSES_CFLAGS})
target_link_libraries(vellix_terminal PUBLIC vellix_console vellix_runtime vellix_codepage
  ${CURSES_LIBRARIES})

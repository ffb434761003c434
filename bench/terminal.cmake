# The terminal device's figures: bytes sent to the terminal, CPU time idle.
if(TARGET console_demo)
  add_executable(terminal_bench ${CMAKE_CURRENT_LIST_DIR}/terminal_bench.cc)
  target_link_libraries(terminal_bench PRIVATE util)
  target_compile_definitions(terminal_bench PRIVATE
    VELLIX_CONSOLE_DEMO="$<TARGET_FILE:console_demo>")
  add_dependencies(terminal_bench console_demo)
endif()

# The terminal device's figures: bytes sent to the terminal, CPU time idle.
if(TARGET console_demo)
  add_executable(terminal_bench ${CMAKE_CURRENT_LIST_DIR}/terminal_bench.cc)
  target_link_libraries(terminal_bench PRIVATE util)
  target_compile_definitions(terminal_bench PRIVATE
    VELLIX_CONSOLE_DEMO="$<TARGET_FILE:console_demo>")
  add_dependencies(terminal_bench console_demo)
endif()

# Where there is nothing to measure, the benchmark fails with its reason
# instead of giving figures of 0 bytes.
if(TARGET terminal_bench)
  add_test(NAME terminal_bench_without_a_terminal
    COMMAND sh -c "out=$(\"$0\" /bin/true 2>&1); rc=$?; echo \"$out\"; [ $rc = 1 ] && [ \"$out\" = 'terminal_bench needs a terminal: the console demo drew nothing in its pseudo-terminal' ]"
            $<TARGET_FILE:terminal_bench>)
endif()

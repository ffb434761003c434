# End-to-end tests of the browser.
if(TARGET vellix)
  vellix_e2e_test(browser_e2e browser_e2e.py TARGETS vellix)
  vellix_e2e_test(browser_find_e2e browser_find_e2e.py TARGETS vellix)
  vellix_e2e_test(browser_glyphs_e2e browser_glyphs_e2e.py TARGETS vellix)
  vellix_e2e_test(browser_list_e2e browser_list_e2e.py TARGETS vellix)
endif()

# Fault tests of both programs: memory running out while loading, signals
# during the wipe and the save, Ctrl-C in every state, two browsers saving
# one file, Ctrl-C at the generator's prompts.
if(TARGET vellix AND TARGET vellixgen)
  vellix_e2e_test(browser_faults_e2e browser_faults_e2e.py TARGETS vellix)
  vellix_e2e_test(generator_faults_e2e generator_faults_e2e.py TARGETS vellixgen)
endif()

# The browser under other terminal descriptions, split escape sequences,
# terminals too small, without a size, and grown while it ran.
if(TARGET vellix)
  vellix_e2e_test(browser_terminals_e2e browser_terminals_e2e.py TARGETS vellix)
  # Reports of mouse, focus and paste, bursts, split keys, pastes and
  # type-ahead: only keys reach the browser, and every key does.
  vellix_e2e_test(browser_input_e2e browser_input_e2e.py TARGETS vellix)
  # Terminal replies of every string kind and form: no keys.
  vellix_e2e_test(browser_replies_e2e browser_replies_e2e.py TARGETS vellix)
endif()

# vellixtool's writing commands beside a browser that has the file open.
if(TARGET vellix AND TARGET vellixtool)
  vellix_e2e_test(tool_lock_e2e tool_lock_e2e.py TARGETS vellix vellixtool)
  # A reshaped file as the browser shows it.
  vellix_e2e_test(tool_reshape_e2e tool_reshape_e2e.py TARGETS vellix vellixtool)
  # Both programs waiting for, and naming, a lock that another process holds.
  vellix_e2e_test(lock_wait_e2e lock_wait_e2e.py TARGETS vellix vellixtool)
endif()

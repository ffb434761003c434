# End-to-end tests of the browser.
if(TARGET vellix)
  vellix_e2e_test(browser_e2e browser_e2e.py TARGETS vellix)
  set_property(TEST browser_e2e APPEND PROPERTY
    ENVIRONMENT "VELLIX_SAMPLE=${CMAKE_SOURCE_DIR}/examples/contacts.crd")
endif()

# Makes the samples afresh and compares them with the committed ones.
file(MAKE_DIRECTORY ${OUT})
execute_process(COMMAND ${MAKE_SAMPLES} ${OUT} RESULT_VARIABLE made)
if(NOT made EQUAL 0)
  message(FATAL_ERROR "make_samples failed")
endif()
foreach(sample contacts.crd notes.crd)
  file(SHA256 ${OUT}/${sample} new)
  file(SHA256 ${EXAMPLES}/${sample} committed)
  if(NOT new STREQUAL committed)
    message(FATAL_ERROR "examples/${sample} is not what make_samples makes: run "
                        "make_samples examples/ and commit the result")
  endif()
endforeach()

# Runs cpack on CONFIG in an empty SCRATCH folder and checks that it refuses, says why and what to
# do, and leaves no package behind.
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})
execute_process(COMMAND ${CPACK} -G DEB --config ${CONFIG} -B ${SCRATCH}
                WORKING_DIRECTORY ${SCRATCH}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(result EQUAL 0)
  message(SEND_ERROR "cpack packaged the demonstration image without being asked to:\n${output}")
endif()
foreach(told "DEMONSTRATION firmware image" "copy its eight files" "scripts/package.sh --demonstration")
  string(FIND "${output}" "${told}" at)
  if(at EQUAL -1)
    message(SEND_ERROR "cpack's refusal does not say \"${told}\":\n${output}")
  endif()
endforeach()
file(GLOB_RECURSE packages ${SCRATCH}/*.deb)
if(packages)
  message(SEND_ERROR "a refused cpack left packages: ${packages}")
endif()

# Installs the portable component into a fresh directory and checks what a
# self-update needs there: the program at the top and the portable marker.
#   cmake -DBUILD_DIR=<build> -DPREFIX=<empty dir> -P portable_install_check.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --component portable --prefix "${PREFIX}"
  RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "install failed: ${status}")
endif()
foreach(name IN ITEMS tarlo .tarlo-portable)
  if(NOT EXISTS "${PREFIX}/${name}" OR IS_DIRECTORY "${PREFIX}/${name}")
    message(FATAL_ERROR "${name} missing from the portable installation")
  endif()
endforeach()
file(SIZE "${PREFIX}/.tarlo-portable" marker_size)
if(NOT marker_size EQUAL 0)
  message(FATAL_ERROR "the marker is not empty")
endif()
execute_process(COMMAND test -x "${PREFIX}/tarlo" RESULT_VARIABLE executable)
if(NOT executable EQUAL 0)
  message(FATAL_ERROR "tarlo is not executable")
endif()
file(REMOVE_RECURSE "${PREFIX}")

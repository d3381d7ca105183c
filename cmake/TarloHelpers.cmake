# tarlo_add_layer(<target> DIRS <dir>... LIBS <lib>...)
# Collects every .cpp/.h under the given directories into one static library.
function(tarlo_add_layer target)
  cmake_parse_arguments(ARG "" "" "DIRS;LIBS" ${ARGN})
  set(sources)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
      "${CMAKE_SOURCE_DIR}/${dir}/*.cpp" "${CMAKE_SOURCE_DIR}/${dir}/*.h")
    list(APPEND sources ${found})
  endforeach()
  if(NOT sources)
    set(stub "${CMAKE_CURRENT_BINARY_DIR}/${target}_empty.cpp")
    file(WRITE "${stub}" "namespace tarlo {}\n")
    list(APPEND sources "${stub}")
  endif()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC "${CMAKE_SOURCE_DIR}/src" "${CMAKE_SOURCE_DIR}")
  target_link_libraries(${target} PUBLIC ${ARG_LIBS})
endfunction()

# tarlo_add_test(<target> DIRS <dir>... LIBS <lib>... [LABELS <label>...]
#                [MATCH <glob>] [EXCLUDE <regex>] [WHOLE])
# One GoogleTest binary from the test sources under the given directories;
# each test case becomes its own CTest entry, or, with WHOLE, the binary is
# one entry (for binaries that start an expensive peer once for all cases).
function(tarlo_add_test target)
  cmake_parse_arguments(ARG "WHOLE" "MATCH;EXCLUDE;TIMEOUT" "DIRS;LIBS;LABELS" ${ARGN})
  if(NOT ARG_MATCH)
    set(ARG_MATCH "*_test.cpp")
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set(sources)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/tests/${dir}/${ARG_MATCH}")
    list(APPEND sources ${found})
  endforeach()
  if(ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${ARG_EXCLUDE}")
  endif()
  if(NOT sources)
    return()
  endif()
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE tarlo_test_support ${ARG_LIBS})
  set(labels ${ARG_LABELS})
  if(NOT labels)
    set(labels unit)
  endif()
  if(ARG_WHOLE)
    add_test(NAME ${target} COMMAND ${target})
    set_tests_properties(${target} PROPERTIES LABELS "${labels}" TIMEOUT ${ARG_TIMEOUT}
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TARLO_SOURCE_DIR=${CMAKE_SOURCE_DIR};TARLO_BINARY_DIR=${CMAKE_BINARY_DIR}")
    return()
  endif()
  gtest_discover_tests(${target}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${labels}" TIMEOUT ${ARG_TIMEOUT})
  # The environment is a list, which gtest_discover_tests would split into
  # separate properties (only the first variable survived); set it on the
  # discovered tests after CTest has read them.
  set(env_script "${CMAKE_CURRENT_BINARY_DIR}/${target}_environment.cmake")
  file(WRITE "${env_script}"
    "foreach(test_name IN LISTS ${target}_TESTS)\n"
    "  set_tests_properties(\"\${test_name}\" PROPERTIES ENVIRONMENT "
    "\"QT_QPA_PLATFORM=offscreen;TARLO_SOURCE_DIR=${CMAKE_SOURCE_DIR};TARLO_BINARY_DIR=${CMAKE_BINARY_DIR}\")\n"
    "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${env_script}")
endfunction()

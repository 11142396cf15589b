# eq_add_test(name SOURCES ... LIBS ...): one GoogleTest binary, registered as one ctest test.
# Under the cross build ctest runs it through CMAKE_CROSSCOMPILING_EMULATOR (Wine), where every
# process start costs seconds, so a binary is one test rather than one test per case.
function(eq_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} eq_test_main)
  # GCC 12 takes "literal" + std::string&& for an overlapping memcpy (a known false alarm of
  # -Wrestrict at -O2); the fixtures build texts that way.
  target_compile_options(${name} PRIVATE
    $<$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>>:-Wno-restrict>)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT 900)
  if("eq_test_simulator" IN_LIST ARG_LIBS)
    eq_needs_simulator(${name})
  endif()
endfunction()

# A port of this build tree's own in `var` (`offset` tells one test's from another's): the
# end-to-end exes have their host compiled in, so it cannot be chosen free when the test runs,
# but two trees (two checkouts, two presets) running their tests at once do not meet on it.
function(eq_tree_port var offset)
  string(MD5 hash "${CMAKE_BINARY_DIR}")
  string(SUBSTRING "${hash}" 0 4 hash)
  math(EXPR port "20000 + (0x${hash} % 10000) * 2 + ${offset}")
  set(${var} ${port} PARENT_SCOPE)
endfunction()

# Tests that start the tracking-site simulator: under the cross build they run once the native
# one is known to be there (tests/support).
function(eq_needs_simulator)
  if(WIN32)
    set_tests_properties(${ARGN} PROPERTIES FIXTURES_REQUIRED native_simulator)
  endif()
endfunction()

# Called last in a folder of tests: each of its tests gets the folder's name as a label, so that
# `ctest -L parcels` runs the tests of tests/parcels.
function(eq_label_folder_tests)
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  get_property(tests DIRECTORY PROPERTY TESTS)
  if(tests)
    set_property(TEST ${tests} APPEND PROPERTY LABELS ${folder})
  endif()
endfunction()

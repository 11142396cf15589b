# The programs as a distribution wants them: hardened as Debian hardens its packages, and the
# same bytes from any folder at any time (reproducible builds).

# The time every dated byte takes: SOURCE_DATE_EPOCH when the caller sets it, else the time of
# the commit checked out, else none (a tarball without git: no dates are fixed).
set(EQ_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
if(EQ_SOURCE_DATE_EPOCH STREQUAL "")
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                    OUTPUT_VARIABLE EQ_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE git_result ERROR_QUIET)
    if(NOT git_result EQUAL 0)
      set(EQ_SOURCE_DATE_EPOCH "")
    endif()
    # A new commit configures again, so the epoch follows it.
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --path-format=absolute --git-path logs/HEAD
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                    OUTPUT_VARIABLE git_head_log OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(git_head_log AND EXISTS "${git_head_log}")
      set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${git_head_log}")
    endif()
  endif()
endif()

# No build folder in the binaries: __FILE__ and the debug information name each file from the
# top of its tree, the sources' or the build tree's, and the compiler's working folder (the
# debug information's DW_AT_comp_dir, the build tree itself) as ".". ccache's base_dir hands the
# compiler paths relative to the build tree instead, which come to the same names. A stripped
# binary keeps every one of them in its build ID, a hash of the whole unstripped file. The
# compiler tries the maps from the last: the build tree's come last, as it may lie inside the
# sources.
file(RELATIVE_PATH eq_sources_from_build ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR})
string(REGEX REPLACE "/$" "" eq_sources_from_build "${eq_sources_from_build}")
add_compile_options("-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=")
if(NOT eq_sources_from_build STREQUAL "")
  add_compile_options("-ffile-prefix-map=${eq_sources_from_build}/=")
endif()
add_compile_options("-ffile-prefix-map=${PROJECT_BINARY_DIR}=." "-ffile-prefix-map=${PROJECT_BINARY_DIR}/=")

if(NOT EQ_SOURCE_DATE_EPOCH STREQUAL "")
  if(WIN32)
    # mingw's ld stamps the PE header with SOURCE_DATE_EPOCH when it is in its environment.
    foreach(lang C CXX)
      set(CMAKE_${lang}_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${EQ_SOURCE_DATE_EPOCH})
    endforeach()
  endif()
endif()

# Hardening. The sanitizer and fuzz builds bring their own instrumentation and stay without it.
if(NOT EQ_SANITIZE AND NOT EQ_FUZZ)
  # The fortify level of Debian's dpkg-buildflags where it is there to ask.
  set(eq_fortify 2)
  find_program(EQ_DPKG_BUILDFLAGS dpkg-buildflags)
  if(EQ_DPKG_BUILDFLAGS)
    execute_process(COMMAND ${EQ_DPKG_BUILDFLAGS} --get CPPFLAGS
                    OUTPUT_VARIABLE dpkg_cppflags ERROR_QUIET)
    if(dpkg_cppflags MATCHES "-D_FORTIFY_SOURCE=([0-9]+)")
      set(eq_fortify ${CMAKE_MATCH_1})
    endif()
  endif()
  # Fortify works only in optimised code; elsewhere glibc warns of it.
  add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=${eq_fortify}>"
                      -fstack-protector-strong)
  if(WIN32)
    # The guard's and fortify's checks come from GCC's libssp, linked statically. PE has no
    # RELRO or BIND_NOW; its counterparts of PIE and a non-executable stack are ASLR and DEP.
    add_link_options(-fstack-protector-strong -Wl,--dynamicbase,--high-entropy-va,--nxcompat)
  else()
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)
    include(CheckPIESupported)
    check_pie_supported(LANGUAGES C CXX)
    add_link_options(-Wl,-z,relro,-z,now)
  endif()
endif()

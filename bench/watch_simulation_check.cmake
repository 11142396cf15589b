# A short simulation: its --json output is one line that parses and holds every figure the
# performance notes read. Nothing about the figures' size is checked here.
execute_process(COMMAND "${PROGRAM}" --parcels 50 --days 2 --json
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "watch_simulation failed (${rc}): ${err}")
endif()
string(REGEX REPLACE "\n$" "" line "${out}")
if(line MATCHES "\n" OR line STREQUAL "")
  message(FATAL_ERROR "not one line of output:\n${out}")
endif()

string(JSON parcels ERROR_VARIABLE error GET "${line}" parcels)
if(error OR NOT parcels EQUAL 50)
  message(FATAL_ERROR "no \"parcels\":50 in ${line} ${error}")
endif()

set(numbers "fixed queries" "fixed blocks" "fixed asked" "due queries" "due blocks")
foreach(path IN LISTS numbers)
  string(REPLACE " " ";" keys "${path}")
  string(JSON type ERROR_VARIABLE error TYPE "${line}" ${keys})
  if(error OR NOT type STREQUAL "NUMBER")
    message(FATAL_ERROR "${path}: not a number in ${line} ${error}")
  endif()
endforeach()
# A state with no event in the run has no percentile: null.
foreach(state out-for-delivery delivered in-transit)
  string(JSON type ERROR_VARIABLE error TYPE "${line}" due p95_minutes ${state})
  if(error OR NOT (type STREQUAL "NUMBER" OR type STREQUAL "NULL"))
    message(FATAL_ERROR "due p95_minutes ${state}: missing in ${line} ${error}")
  endif()
endforeach()

# Every query of a fixed round is one of the lookups it set out to make: nothing is retried.
string(JSON queries GET "${line}" fixed queries)
string(JSON asked GET "${line}" fixed asked)
if(queries GREATER asked OR queries LESS 1)
  message(FATAL_ERROR "fixed: ${queries} queries against ${asked} asked")
endif()

# A short simulation: its --json output is one line that parses and holds every figure the
# performance notes read. Nothing about the figures' size is checked here.
#   -DPROGRAM=... [-DTIMELINES=FILE] -DPARCELS=N: the synthetic week of N parcels over 2 days,
#   or the first N real timelines of FILE.
if(DEFINED TIMELINES)
  set(args --timelines-from "${TIMELINES}" --parcels ${PARCELS} --json)
else()
  set(args --parcels ${PARCELS} --days 2 --json)
endif()
execute_process(COMMAND "${PROGRAM}" ${args}
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "watch_simulation failed (${rc}): ${err}")
endif()
string(REGEX REPLACE "\n$" "" line "${out}")
if(line MATCHES "\n" OR line STREQUAL "")
  message(FATAL_ERROR "not one line of output:\n${out}")
endif()

string(JSON parcels ERROR_VARIABLE error GET "${line}" parcels)
if(error OR NOT parcels EQUAL PARCELS)
  message(FATAL_ERROR "no \"parcels\":${PARCELS} in ${line} ${error}")
endif()

set(numbers "fixed queries" "fixed blocks" "fixed asked" "due queries" "due blocks"
            "due queries_per_parcel_day" "fixed queries_per_parcel_day"
            "due after_last_event queries" "due after_last_event parcels" "due after_last_event longest_hours")
foreach(path IN LISTS numbers)
  string(REPLACE " " ";" keys "${path}")
  string(JSON type ERROR_VARIABLE error TYPE "${line}" ${keys})
  if(error OR NOT type STREQUAL "NUMBER")
    message(FATAL_ERROR "${path}: not a number in ${line} ${error}")
  endif()
endforeach()
# A state with no event in the run has no percentile: null.
foreach(state pending picked-up in-transit out-for-delivery awaiting-pickup delivered exception
              delivered_at_the_door collected)
  foreach(figure p95_minutes median_minutes max_minutes)
    string(JSON type ERROR_VARIABLE error TYPE "${line}" due ${figure} ${state})
    if(error OR NOT (type STREQUAL "NUMBER" OR type STREQUAL "NULL"))
      message(FATAL_ERROR "due ${figure} ${state}: missing in ${line} ${error}")
    endif()
  endforeach()
endforeach()

# Every query of a fixed round is one of the lookups it set out to make: nothing is retried.
string(JSON queries GET "${line}" fixed queries)
string(JSON asked GET "${line}" fixed asked)
if(queries GREATER asked OR queries LESS 1)
  message(FATAL_ERROR "fixed: ${queries} queries against ${asked} asked")
endif()
# Queries come after a parcel's last event only for parcels that had them.
string(JSON after GET "${line}" due after_last_event queries)
string(JSON afterParcels GET "${line}" due after_last_event parcels)
if((after GREATER 0) AND (afterParcels LESS 1))
  message(FATAL_ERROR "due: ${after} queries after the last event of no parcel")
endif()

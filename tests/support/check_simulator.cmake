# cmake -DSIMULATOR=PATH -P check_simulator.cmake: fails, saying what to do, when the native
# simulator that the Wine tests start is not at PATH.
if(SIMULATOR STREQUAL "")
  message(FATAL_ERROR "EQ_SIMULATOR is not set. Build the native preset, then configure the "
          "Windows tree with -DEQ_SIMULATOR=NATIVE_TREE/simulator/tracking_simulator (./test does).")
endif()
if(NOT EXISTS "${SIMULATOR}" OR IS_DIRECTORY "${SIMULATOR}")
  message(FATAL_ERROR "no tracking simulator at ${SIMULATOR} (EQ_SIMULATOR): build the native "
          "preset's tracking_simulator, or configure the Windows tree with "
          "-DEQ_SIMULATOR=NATIVE_TREE/simulator/tracking_simulator.")
endif()

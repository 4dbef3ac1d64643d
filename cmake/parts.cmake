# The optional parts of the build (the window, tests, benchmarks, fuzzers):
# each is built when what it needs is there, and a part left out says why,
# without stopping the configure of the rest. With QUIMBAR_REQUIRE_ALL (the
# presets, which ./test and CI use after installing everything) a part that
# is switched on but lacks what it needs stops the configure instead.
option(QUIMBAR_REQUIRE_ALL "Stop the configure when a part that is on lacks what it needs" OFF)

# Records that `part` is not built and why (`reason` names what is missing).
function(quimbar_part_skipped part reason)
  if(QUIMBAR_REQUIRE_ALL)
    message(FATAL_ERROR "${part}: ${reason}; QUIMBAR_REQUIRE_ALL asks for every part")
  endif()
  message(STATUS "${part} not built: ${reason}")
  set_property(GLOBAL APPEND PROPERTY QUIMBAR_SKIPPED_PARTS "${part}: ${reason}")
endfunction()

# Printed at the end of the configure: the parts left out, once more.
function(quimbar_parts_summary)
  get_property(skipped GLOBAL PROPERTY QUIMBAR_SKIPPED_PARTS)
  foreach(line IN LISTS skipped)
    message(NOTICE "-- Left out: ${line}")
  endforeach()
endfunction()

# cmake -DSVG=drawing.svg -DOUTPUT=program.ico -DRSVG=rsvg-convert -DICOTOOL=icotool -P make_icon.cmake
#
# The Windows programs' icon from the drawing of the Linux icon: the sizes
# Explorer, the taskbar and Alt-Tab ask for, in one .ico.
foreach(var SVG OUTPUT RSVG ICOTOOL)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "make_icon.cmake: ${var} is not set")
  endif()
endforeach()
get_filename_component(work "${OUTPUT}" DIRECTORY)
set(pngs)
set(sizes 16 24 32 48 64 256)
foreach(size IN LISTS sizes)
  set(png "${work}/icon-${size}.png")
  execute_process(COMMAND "${RSVG}" -w ${size} -h ${size} -o "${png}" "${SVG}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${RSVG} could not draw ${SVG} at ${size} pixels")
  endif()
  if(size EQUAL 256)
    list(APPEND pngs -r "${png}")  # kept as PNG, as Windows takes the largest size
  else()
    list(APPEND pngs "${png}")
  endif()
endforeach()
execute_process(COMMAND "${ICOTOOL}" -c -o "${OUTPUT}" ${pngs} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${ICOTOOL} could not make ${OUTPUT}")
endif()

# quimbar_separate_debug_info(target): on Windows a delivered program
# carries no debug information, since a release engineer copies it into
# every release folder; the information goes into a file beside it
# (QUIMBAR.EXE.debug), which the program names by a debug link, for the
# reading of crash reports.
function(quimbar_separate_debug_info target)
  if(NOT WIN32)
    return()
  endif()
  if(NOT CMAKE_OBJCOPY)
    message(FATAL_ERROR "the toolchain names no objcopy, needed to split the debug information")
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE_NAME:${target}>
      $<TARGET_FILE_NAME:${target}>.debug
    COMMAND ${CMAKE_OBJCOPY} --strip-all
      --add-gnu-debuglink=$<TARGET_FILE_NAME:${target}>.debug $<TARGET_FILE_NAME:${target}>
    WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
    COMMENT "Moving the debug information of $<TARGET_FILE_NAME:${target}> beside it"
    VERBATIM)
endfunction()

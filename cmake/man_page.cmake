# cmake -DPROGRAM=quimbar-cli -DVERSION=x.y.z -DOUTPUT=quimbar-cli.1.gz -P man_page.cmake
#
# Writes the man page of quimbar-cli from its own --help and the --help of
# each command, so the page says what the program says. The help texts are
# kept as they are printed (no-fill blocks); gzip-compressed as Debian
# installs man pages (gzip.cmake).
foreach(var PROGRAM VERSION OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "man_page.cmake: ${var} is not set")
  endif()
endforeach()

function(help_of out)
  execute_process(COMMAND "${PROGRAM}" ${ARGN} --help
    OUTPUT_VARIABLE text RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} ${ARGN} --help failed (${rc})")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# A text as a no-fill block: backslashes and hyphen-minus signs kept as
# typed, a line starting with "." or "'" not read as a request.
function(roff_block text out)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${out} ".nf\n${text}.fi\n" PARENT_SCOPE)
endfunction()

help_of(overview)
# Line 1 is the usage, line 2 the one-line description.
string(REGEX MATCH "^[^\n]*\n([^\n]*)\n" _ "${overview}")
set(summary "${CMAKE_MATCH_1}")
string(REGEX REPLACE "\\.$" "" summary "${summary}")
string(SUBSTRING "${summary}" 0 1 first)
string(SUBSTRING "${summary}" 1 -1 rest)
string(TOLOWER "${first}" first)
set(summary "${first}${rest}")
string(REGEX REPLACE "^Usage: [^ ]+ ([^\n]*)\n[^\n]*\n\n" "" description "${overview}")
string(REGEX MATCH "^Usage: [^ ]+ ([^\n]*)" _ "${overview}")
set(synopsis "${CMAKE_MATCH_1}")

# The commands: the first word of each line of the "Commands:" section.
string(REGEX MATCH "Commands:\n(([ ]+[^\n]+\n)+)" _ "${overview}")
string(REGEX MATCHALL "\n  [a-z]+ " words "\n${CMAKE_MATCH_1}")
set(commands)
foreach(word IN LISTS words)
  string(STRIP "${word}" word)
  if(NOT word STREQUAL "help")
    list(APPEND commands "${word}")
  endif()
endforeach()
if(NOT commands)
  message(FATAL_ERROR "no commands found in the help of ${PROGRAM}")
endif()

get_filename_component(name "${OUTPUT}" NAME)
string(REGEX REPLACE "\\.1(\\.gz)?$" "" name "${name}")
string(TOUPPER "${name}" title)
string(REPLACE "-" "\\-" roffName "${name}")
string(REPLACE "-" "\\-" summary "${summary}")
string(REPLACE "-" "\\-" synopsis "${synopsis}")

# The exit codes, the overview's last block, get a section of their own.
set(exitBlock "")
if(description MATCHES "\nExit status:\n(.*)$")
  roff_block("${CMAKE_MATCH_1}" exitBlock)
  string(REGEX REPLACE "\nExit status:\n.*$" "\n" description "${description}")
endif()
roff_block("${description}" descriptionBlock)
set(page ".TH ${title} 1 \"\" \"${name} ${VERSION}\" \"User Commands\"\n")
string(APPEND page ".SH NAME\n${roffName} \\- ${summary}\n")
string(APPEND page ".SH SYNOPSIS\n.B ${roffName}\n${synopsis}\n")
string(APPEND page ".SH DESCRIPTION\n${descriptionBlock}")
string(APPEND page ".SH COMMANDS\n")
foreach(command IN LISTS commands)
  help_of(help ${command})
  roff_block("${help}" block)
  string(APPEND page ".SS ${command}\n${block}")
endforeach()
if(exitBlock)
  string(APPEND page ".SH EXIT STATUS\n${exitBlock}")
endif()
string(APPEND page ".SH SEE ALSO\nThe README of the package (share/doc/quimbar/README.md).\n")

get_filename_component(outputDir "${OUTPUT}" DIRECTORY)
set(plain "${outputDir}/${name}.1")
file(WRITE "${plain}" "${page}")
if(OUTPUT MATCHES "\\.gz$")
  set(INPUT "${plain}")
  include(${CMAKE_CURRENT_LIST_DIR}/gzip.cmake)
endif()

# Renders tarnpro-publish's --help pages as one manual page (roff).
#   cmake -DTOOL=path/to/tarnpro-publish -DOUT=tarnpro-publish.1 -DVERSION=x -P RenderManual.cmake
execute_process(COMMAND ${TOOL} --help OUTPUT_VARIABLE program_help RESULT_VARIABLE code)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "${TOOL} --help failed")
endif()

# Roff takes a line starting with . or ' as a request, and \ as an escape.
function(as_roff text out)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

as_roff("${program_help}" program_roff)
string(CONCAT page ".TH TARNPRO\\-PUBLISH 1 \"\" \"TarnPro ${VERSION}\" \"User Commands\"\n"
         ".SH NAME\ntarnpro\\-publish \\- prepares the update server's files for the TarnPro launcher\n"
         ".SH SYNOPSIS\n.B tarnpro\\-publish\n.I COMMAND\n[\n.I OPTIONS\n]\n"
         ".SH DESCRIPTION\n.nf\n${program_roff}.fi\n.SH COMMANDS\n")
string(REGEX MATCHALL "\n  [a-z]+ " command_lines "${program_help}")
foreach(line IN LISTS command_lines)
  string(STRIP "${line}" command)
  execute_process(COMMAND ${TOOL} ${command} --help OUTPUT_VARIABLE help RESULT_VARIABLE code)
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "${TOOL} ${command} --help failed")
  endif()
  as_roff("${help}" help_roff)
  string(APPEND page ".SS ${command}\n.nf\n${help_roff}.fi\n")
endforeach()
string(APPEND page ".SH SEE ALSO\nThe publisher's guide, docs/publishing.md in the TarnPro sources.\n")
file(WRITE ${OUT} "${page}")

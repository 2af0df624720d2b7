# Build steps that make the program's data files with the tools under tools/. Each step names
# its inputs, so a second build with nothing changed runs none of them.

# velmora_pack_archive(OUTPUT archive (FOLDER folder | FILES file...) [DEPENDS ...])
# A pack archive of a folder's regular files in name order, or of the files listed, in order.
# The build cannot see into a folder: DEPENDS names what fills it (the file its step writes
# last), so the archive is made again exactly when that step has run.
function(velmora_pack_archive)
  cmake_parse_arguments(ARG "" "OUTPUT;FOLDER" "FILES;DEPENDS" ${ARGN})
  if(NOT ARG_OUTPUT OR (NOT ARG_FOLDER AND NOT ARG_FILES) OR (ARG_FOLDER AND ARG_FILES))
    message(FATAL_ERROR "velmora_pack_archive: give OUTPUT and either FOLDER or FILES")
  endif()
  if(ARG_FOLDER AND NOT ARG_DEPENDS)
    message(FATAL_ERROR "velmora_pack_archive: a FOLDER needs DEPENDS naming what fills it")
  endif()
  get_filename_component(folder ${ARG_OUTPUT} DIRECTORY)
  add_custom_command(
    OUTPUT ${ARG_OUTPUT}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND $<TARGET_FILE:pack_tool> build ${ARG_OUTPUT} ${ARG_FOLDER} ${ARG_FILES}
    DEPENDS pack_tool ${ARG_FILES} ${ARG_DEPENDS}
    COMMENT "Packing ${ARG_OUTPUT}"
    VERBATIM)
endfunction()

# velmora_scramble(OUTPUT file INPUT file [GAX])
# A scrambled data file, or with GAX a PNG picture as a ".gax" image. Every run draws a fresh key
# state, so the output's bytes differ from build to build while its plain data does not.
function(velmora_scramble)
  cmake_parse_arguments(ARG "GAX" "OUTPUT;INPUT" "" ${ARGN})
  if(NOT ARG_OUTPUT OR NOT ARG_INPUT)
    message(FATAL_ERROR "velmora_scramble: give OUTPUT and INPUT")
  endif()
  if(ARG_GAX)
    set(mode gax)
  else()
    set(mode scramble)
  endif()
  get_filename_component(folder ${ARG_OUTPUT} DIRECTORY)
  add_custom_command(
    OUTPUT ${ARG_OUTPUT}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND $<TARGET_FILE:scramble_tool> ${mode} ${ARG_INPUT} ${ARG_OUTPUT}
    DEPENDS scramble_tool ${ARG_INPUT}
    COMMENT "Scrambling ${ARG_OUTPUT}"
    VERBATIM)
endfunction()

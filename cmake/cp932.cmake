# velmora_to_cp932(IN OUT): a UTF-8 text file written as the engine reads its sources, CP932
# without BOM and with CR LF. A character CP932 cannot hold stops with an error and leaves OUT
# untouched. Also runs as a script: cmake -DIN=<file> -DOUT=<file> -P cmake/cp932.cmake
function(velmora_to_cp932 in out)
  file(READ ${in} text)
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${out}.crlf "${text}")
  execute_process(COMMAND iconv -f UTF-8 -t CP932 ${out}.crlf
                  OUTPUT_FILE ${out}.tmp RESULT_VARIABLE rc)
  file(REMOVE ${out}.crlf)
  if(NOT rc EQUAL 0)
    file(REMOVE ${out}.tmp)
    message(FATAL_ERROR "${in}: the text at the byte position iconv names above is not UTF-8 "
                        "or has no CP932 form; replace that character")
  endif()
  file(RENAME ${out}.tmp ${out})
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT DEFINED IN OR NOT DEFINED OUT)
    message(FATAL_ERROR "usage: cmake -DIN=<UTF-8 file> -DOUT=<CP932 file> -P cp932.cmake")
  endif()
  velmora_to_cp932(${IN} ${OUT})
endif()

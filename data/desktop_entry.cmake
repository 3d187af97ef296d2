# Writes the menu entry for a program installed under PREFIX: cmake -DTEMPLATE=<entry.in>
# -DPREFIX=<folder> -DOUTPUT=<file.desktop> -P desktop_entry.cmake
#
# The Exec= path is written bare when it needs no quoting: desktop launchers accept quotes, but
# xdg-open's generic opener takes the first blank-separated word literally, quotes included.
cmake_policy(VERSION 3.22)

foreach(var TEMPLATE PREFIX OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "desktop_entry.cmake: ${var} is not set")
  endif()
endforeach()

set(program "${PREFIX}/orvane-video-joiner")
if(program MATCHES "^[A-Za-z0-9/._+,:@=-]+$")
  set(exec "${program}")
else()
  # Inside quotes the desktop entry format escapes " ` $ and \ with a backslash, and the value
  # itself escapes each backslash once more.
  string(REPLACE "\\" "\\\\" quoted "${program}")
  foreach(c "\"" "`" "$")
    string(REPLACE "${c}" "\\${c}" quoted "${quoted}")
  endforeach()
  string(REPLACE "\\" "\\\\" quoted "${quoted}")
  set(exec "\"${quoted}\"")
  message(WARNING "The install folder ${PREFIX} needs quoting in the menu entry: desktop "
                  "launchers run it, but xdg-open's generic opener cannot. Install under a "
                  "folder without blanks or shell characters to have both.")
endif()

file(READ "${TEMPLATE}" entry)
string(REPLACE "@EXEC@" "${exec}" entry "${entry}")
string(REPLACE "@PREFIX@" "${PREFIX}" entry "${entry}")
get_filename_component(folder "${OUTPUT}" DIRECTORY)
file(MAKE_DIRECTORY "${folder}")
file(WRITE "${OUTPUT}" "${entry}")

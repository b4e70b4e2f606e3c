# cmake -DROOT=<source dir> -DLAYERS=<folders, lowest first, comma-separated> -P check_layering.cmake
# Fails when a source or header, tests included, includes a header of a
# folder that comes later in LAYERS, or of a folder LAYERS does not know.

if(NOT ROOT OR NOT LAYERS)
  message(FATAL_ERROR "ROOT and LAYERS must be given")
endif()

string(REPLACE "," ";" LAYERS "${LAYERS}")
set(violations "")
list(LENGTH LAYERS count)
foreach(from IN LISTS LAYERS)
  list(FIND LAYERS ${from} fromRank)
  file(GLOB_RECURSE files RELATIVE ${ROOT} ${ROOT}/${from}/*.hpp ${ROOT}/${from}/*.cpp ${ROOT}/${from}/*.h)
  foreach(file IN LISTS files)
    file(STRINGS ${ROOT}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" header "${line}")
      if(NOT header MATCHES "/")
        continue()  # beside the including file
      endif()
      string(REGEX REPLACE "/.*" "" to "${header}")
      list(FIND LAYERS ${to} toRank)
      if(toRank LESS 0)
        string(APPEND violations "  ${file}: \"${header}\" is in no known folder\n")
      elseif(toRank GREATER fromRank)
        string(APPEND violations "  ${file}: \"${header}\" is above ${from}\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations)
  message(FATAL_ERROR "Includes that run up the folder order:\n${violations}")
endif()
message(STATUS "No include runs up the folder order (${count} folders)")

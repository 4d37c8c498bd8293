# Assembles the resource folder beside the program (cmake -P; see
# KvResources.cmake):
#   -DSOURCE=<checkout>/res  -DMADE=<make-res's folder>
#   -DFETCHED=<the list of files to take from the dependency cache>
#   -DOUT=<build>/res
# Each file of ours (made, or fetched and verified) is copied where SOURCE
# has no file of that name, unless a file lies there that we did not put
# there: OUT/.installed lists what we put, with its hash. Then every file of
# SOURCE is copied over. Only files that differ are written.

set(manifest ${OUT}/.installed)
if(EXISTS ${manifest})
  file(STRINGS ${manifest} earlier)
  foreach(line IN LISTS earlier)
    string(REGEX MATCH "^([0-9a-f]+) (.+)$" matched "${line}")
    if(matched)
      string(MAKE_C_IDENTIFIER "${CMAKE_MATCH_2}" id)
      set(was_${id} ${CMAKE_MATCH_1})
    endif()
  endforeach()
endif()

set(installed "")
set(fetched_missing 0)
function(install_ours from rel)
  if(EXISTS ${SOURCE}/${rel})
    return()  # res/ has its own, copied below
  endif()
  file(SHA256 ${from} hash)
  set(to ${OUT}/${rel})
  string(MAKE_C_IDENTIFIER "${rel}" id)
  if(EXISTS ${to})
    file(SHA256 ${to} there)
    if(NOT there STREQUAL hash AND NOT there STREQUAL "${was_${id}}")
      message(STATUS "[res] ${to} left as it is: not the build's own")
      return()
    endif()
  endif()
  get_filename_component(folder ${to} DIRECTORY)
  file(MAKE_DIRECTORY ${folder})
  file(COPY_FILE ${from} ${to} ONLY_IF_DIFFERENT)
  set(installed "${installed}${hash} ${rel}\n" PARENT_SCOPE)
endfunction()

file(STRINGS ${MADE}/made.txt made)
foreach(rel IN LISTS made)
  install_ours(${MADE}/${rel} ${rel})
endforeach()

file(STRINGS ${FETCHED} fetched)
foreach(line IN LISTS fetched)
  string(REPLACE "|" ";" parts "${line}")
  list(GET parts 0 folder)
  list(GET parts 1 integrity)
  list(GET parts 2 inside)
  list(GET parts 3 rel)
  set(verified "")
  if(EXISTS ${folder}/.verified)
    file(STRINGS ${folder}/.verified verified LIMIT_COUNT 1)
  endif()
  if(verified STREQUAL integrity AND EXISTS ${folder}/${inside})
    install_ours(${folder}/${inside} ${rel})
  else()
    math(EXPR fetched_missing "${fetched_missing} + 1")
  endif()
endforeach()
if(fetched_missing GREATER 0)
  message(STATUS "[res] ${fetched_missing} file(s) of the menus' faces are not in the dependency cache "
                 "(tools/setup fetches them): the program takes stand-ins from the system's faces")
endif()

file(GLOB_RECURSE own RELATIVE ${SOURCE} ${SOURCE}/*)
foreach(rel IN LISTS own)
  get_filename_component(folder ${OUT}/${rel} DIRECTORY)
  file(MAKE_DIRECTORY ${folder})
  file(COPY_FILE ${SOURCE}/${rel} ${OUT}/${rel} ONLY_IF_DIFFERENT)
endforeach()

# The list goes to .tmp first and is renamed over the old one.
file(WRITE ${manifest}.tmp "${installed}")
file(RENAME ${manifest}.tmp ${manifest})

# The resource folder beside the program, <build>/res, which the program
# finds when the folder it runs in has no res/ of its own: the checkout's
# res/ (the menu document and whatever a user put there), the program's own
# pictures and sounds that make-res draws and synthesises (tools/make_res),
# and the menus' faces with their licence texts from the dependency cache
# that tools/setup fills (tools/npm-packages.txt). A file of res/ wins over
# one of ours of the same name, and a file someone else put into <build>/res
# is left alone (cmake/install_resources.cmake keeps the list of ours).
# Nothing of it is committed; without the cache the faces are missing and
# the program takes the system's stand-ins.

if(DEFINED ENV{KAELVANE_DEPS})
  set(kv_deps_default $ENV{KAELVANE_DEPS})
elseif(EXISTS /var/cache/kaelvane/deps OR NOT DEFINED ENV{HOME})
  set(kv_deps_default /var/cache/kaelvane/deps)
elseif(DEFINED ENV{XDG_CACHE_HOME})
  set(kv_deps_default $ENV{XDG_CACHE_HOME}/kaelvane/deps)
else()
  set(kv_deps_default $ENV{HOME}/.cache/kaelvane/deps)
endif()
set(KV_DEPS_DIR ${kv_deps_default} CACHE PATH "The dependency cache tools/setup fetches into (tools/fetch-npm)")

# The menus' faces: the package, the file in it, the name the front end loads
# it by; each package's licence goes beside them.
set(kv_menu_faces
    "@expo-google-fonts/fira-sans|400Regular/FiraSans_400Regular.ttf|FiraSans-Regular.ttf"
    "@expo-google-fonts/fira-sans|700Bold/FiraSans_700Bold.ttf|FiraSans-Bold.ttf"
    "@expo-google-fonts/im-fell-english|400Regular/IMFellEnglish_400Regular.ttf|IMFellEnglish-Regular.ttf"
    "@expo-google-fonts/im-fell-english|400Regular_Italic/IMFellEnglish_400Regular_Italic.ttf|IMFellEnglish-Italic.ttf"
    "@expo-google-fonts/im-fell-english-sc|400Regular/IMFellEnglishSC_400Regular.ttf|IMFellEnglishSC-Regular.ttf"
    "@expo-google-fonts/la-belle-aurore|400Regular/LaBelleAurore_400Regular.ttf|LaBelleAurore.ttf")

# The pinned versions and integrities.
file(STRINGS ${PROJECT_SOURCE_DIR}/tools/npm-packages.txt kv_npm_pins REGEX "^[^#]")
function(kv_npm_pin name out_version out_integrity)
  foreach(pin IN LISTS kv_npm_pins)
    string(REGEX REPLACE "[ \t]+" ";" fields "${pin}")
    list(GET fields 0 pinned)
    if(pinned STREQUAL name)
      list(GET fields 1 version)
      list(GET fields 2 integrity)
      set(${out_version} ${version} PARENT_SCOPE)
      set(${out_integrity} ${integrity} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "${name} is not pinned in tools/npm-packages.txt")
endfunction()

# What the install takes from the cache, one "FOLDER|INTEGRITY|FILE|NAME" a
# line: the script checks the folder's .verified against the integrity when
# it runs, so that a cache filled after configuring is taken at the next
# build.
set(kv_fetched "")
set(kv_licensed "")
foreach(face IN LISTS kv_menu_faces)
  string(REPLACE "|" ";" parts "${face}")
  list(GET parts 0 package)
  list(GET parts 1 inside)
  list(GET parts 2 name)
  kv_npm_pin(${package} version integrity)
  set(folder "${KV_DEPS_DIR}/npm/${package}@${version}")
  string(APPEND kv_fetched "${folder}|${integrity}|package/${inside}|fonts/${name}\n")
  if(NOT package IN_LIST kv_licensed)
    list(APPEND kv_licensed ${package})
    string(REGEX REPLACE ".*/" "" short ${package})
    string(APPEND kv_fetched "${folder}|${integrity}|package/LICENSE_FONT|fonts/${short}-OFL.txt\n")
  endif()
endforeach()
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/res-fetched.txt CONTENT "${kv_fetched}")

set(kv_made ${CMAKE_BINARY_DIR}/res-made)
add_custom_command(OUTPUT ${kv_made}/made.txt
                   COMMAND make-res ${kv_made}
                   DEPENDS make-res
                   COMMENT "Drawing the program's own pictures and sounds"
                   VERBATIM)
# Runs at every build: res/ and the cache may have changed without the build
# knowing. Copies only what differs.
add_custom_target(kaelvane_resources ALL
                  COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR}/res -DMADE=${kv_made}
                          -DFETCHED=${CMAKE_BINARY_DIR}/res-fetched.txt -DOUT=${CMAKE_BINARY_DIR}/res
                          -P ${PROJECT_SOURCE_DIR}/cmake/install_resources.cmake
                  DEPENDS ${kv_made}/made.txt
                  VERBATIM)
add_dependencies(kaelvane kaelvane_resources)

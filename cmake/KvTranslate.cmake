# kv_translate_dol(TARGET dol [UNITS n] [ARGS translator-args...])
#
# Translates the DOL at build time with kv-translate into `n` region units
# plus the region table (default 8 units) and builds them as the object
# library TARGET. An object library, not an archive: the generated units
# define the translated-code globals strongly and must reach the link as
# object files to take over from the weak defaults of the translated library.
# The units compile in parallel; link TARGET into the program that runs them.
function(kv_translate_dol target dol)
  cmake_parse_arguments(KV "" "UNITS" "ARGS" ${ARGN})
  if(NOT KV_UNITS)
    set(KV_UNITS 8)
  endif()
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_generated)
  set(outputs ${out_dir}/region_table.cpp)
  math(EXPR last "${KV_UNITS} - 1")
  foreach(i RANGE ${last})
    if(i LESS 10)
      list(APPEND outputs ${out_dir}/unit_0${i}.cpp)
    else()
      list(APPEND outputs ${out_dir}/unit_${i}.cpp)
    endif()
  endforeach()
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND kv-translate ${dol} ${out_dir} --units ${KV_UNITS} ${KV_ARGS}
    DEPENDS kv-translate ${dol}
    COMMENT "Translating ${dol}"
    VERBATIM)
  add_library(${target} OBJECT ${outputs})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC machine translated)
  # Every word has a label, and a block's locals are often unused.
  target_compile_options(${target} PRIVATE -Wno-unused-label -Wno-unused-variable)
endfunction()

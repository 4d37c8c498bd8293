# Helpers that give every subsystem folder the same shape: one static library
# from the folder's sources, one test program from tests/<folder>/.

# kv_subsystem(NAME [LINK deps...] [EXCLUDE files...])
# Builds the library NAME from every .cpp/.c in the current folder (recursively,
# but not the files named by EXCLUDE). A folder with no sources yet becomes an
# interface library so that others can already link it.
function(kv_subsystem name)
  cmake_parse_arguments(KV "" "" "LINK;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  foreach(ex IN LISTS KV_EXCLUDE)
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${ex})
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${KV_LINK})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${KV_LINK})
  endif()
endfunction()

# kv_test_program(NAME LINK deps... [SOURCES files...] [SOURCE_DIR dir] [LABELS labels...])
# One GoogleTest program from every *_test.cpp of the current folder (or the
# given sources), registered test by test with CTest. The tests find their
# fixtures through KV_TEST_SOURCE_DIR: SOURCE_DIR, or the first source's folder;
# run by hand, without CTest's environment, the program sets it to that folder.
function(kv_test_program name)
  cmake_parse_arguments(KV "" "SOURCE_DIR" "LINK;SOURCES;LABELS" ${ARGN})
  if(NOT KV_SOURCES)
    file(GLOB KV_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  endif()
  if(NOT KV_SOURCES)
    return()
  endif()
  list(GET KV_SOURCES 0 first)
  get_filename_component(source_dir ${first} DIRECTORY)
  if(KV_SOURCE_DIR)
    set(source_dir ${KV_SOURCE_DIR})
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/tests/support/source_dir/source_dir_default.cpp.in
                 ${CMAKE_CURRENT_BINARY_DIR}/${name}_source_dir.cpp @ONLY)
  add_executable(${name} ${KV_SOURCES} ${CMAKE_CURRENT_BINARY_DIR}/${name}_source_dir.cpp)
  target_link_libraries(${name} PRIVATE ${KV_LINK} test_support GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
                       WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
                       PROPERTIES ENVIRONMENT "KV_TEST_SOURCE_DIR=${source_dir}" LABELS "${KV_LABELS}")
  kv_label_tests(${name} ${KV_LABELS})
endfunction()

# kv_label_tests(PROGRAM LABELS...)
# The target tests_LABEL builds every test program whose tests carry LABEL,
# with what it depends on, so that a pass that runs one label (the
# ThreadSanitizer pass runs "threaded") builds no test program it skips. A
# program registered by hand with labels calls this with them.
function(kv_label_tests program)
  foreach(label IN LISTS ARGN)
    if(NOT TARGET tests_${label})
      add_custom_target(tests_${label})
    endif()
    add_dependencies(tests_${label} ${program})
  endforeach()
endfunction()

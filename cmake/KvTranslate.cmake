# Compile flags of the generated units, chosen by measuring both their
# compile time and the translated code's speed side by side (a full-scale
# unit of two regions, 3.2 MB of C++; translated_bench and the scale
# program). GCC's time on these region functions is spread over many passes
# (parsing about a sixth, no pass above a tenth), so no single switch wins
# much. -O1 compiles in about two thirds of the time of -O2, but the scale
# program and the script benchmark run 7-25% slower; -O1 with strict
# aliasing and a dozen chosen -O2 passes takes 0.76 of the time and still
# runs the scale program about 10% slower. So -O2 stays, without the passes
# that cost time and find nothing in this code: RTL global CSE (with the jump
# threading it drives it takes minutes a region), tree PRE and code hoisting,
# the vectorisers, IPA constant propagation, switch conversion, tail merging
# and cross-jumping: 0.93 of the time of the previous -O2 -fno-gcse, at the
# same speed. Single compiles of one unit differ by up to a tenth on this
# machine, so the passes after those were weighed by compiling one region
# six times with and six times without a switch, all at once, and comparing
# the medians of GCC's own timing. Four more cost time for nothing this code
# needs: points-to analysis (3-4%, and the same machine code without it),
# shrink-wrapping (5%; a region function saves its registers at its entry
# either way, and the scale program ran 0.6% fewer instructions without it),
# the second scheduling pass (3-4%; the same instructions in another order,
# which the host's out-of-order core makes itself) and VRP (3-7%; with it
# off the scale programs ran no more instructions, psvec, skin and script
# 0.4-0.9% more, the others none). With no line tables (below) they took the
# full-scale build's region units from 2,300-2,420 CPU-seconds to 2,160, on
# a machine that was slower at the time (its entry units, unchanged, took
# 358 against 314-328). The dominator optimisations (4%) pay: without them
# psvec, skin and script ran 5-14% more instructions; without jump threading
# a unit compiles longer and its code is a tenth larger. Neither
# -fno-exceptions with -fno-asynchronous-unwind-tables, -fPIE or -fno-plt
# instead of -fPIC, -fcf-protection=none, -fno-ipa-modref with
# -fno-ipa-icf, nor no duplication of the dispatch's computed goto moved a
# unit's time by more than runs differ. Nor does the region
# function's scaffolding weigh much: without the known-return switches (when
# each return carried one; a guest function's returns now share one) a unit
# took 7% less, without the stores of `pc` at block starts 4% less, and
# with a third fewer labels in the jump table (block starts that only a
# forward jump or a fall-through reaches sent to the entry copy) no less;
# the instruction bodies are the cost. The entry copies, which were half of each unit's C++ and about
# three quarters of its compile time, are units of their own (below), so a
# unit of two regions compiles in about 30 s. Line tables (-g1) took 5% of
# a unit's compile by the medians above, a quarter of its object and a third
# of the program, so by default the units have none: a backtrace through
# them still names the region function. KV_TRANSLATED_DEBUG gives full debug
# information (variable tracking over functions of thousands of blocks),
# which is more than half of the build and of the program's size. Clang 21
# is no way out either: a full-scale unit of two regions took 34-44 s at its
# -O2 (-O1 no less) against GCC's 36-42 s,
# in half the memory; its whole full-scale build was 3,143 CPU-seconds in
# the units and 187 in the entry units (GCC: about 2,890 and 334); and its
# code ran 12-18% more instructions per benchmark iteration on crc32, sort,
# psvec and script, at about the same speed on the scale program.
set(KV_TRANSLATED_OPTIMIZE
    "-O2 -fno-gcse -fno-tree-pre -fno-code-hoisting -fno-tree-loop-vectorize -fno-tree-slp-vectorize -fno-ipa-cp -fno-tree-switch-conversion -fno-tree-tail-merge -fno-crossjumping -fno-tree-pta -fno-shrink-wrap -fno-schedule-insns2 -fno-tree-vrp"
    CACHE STRING "Optimisation flags of the generated units")
# The entry copies (entry_NN.cpp) run only from an entry between block starts
# to the next block start, which the translator makes rare (branch and call
# targets, return points, what tables and lis/addi pairs point at all start
# blocks). On a full-scale unit of two regions, cut in parts of 256 words:
# 6-9 s at -O0, 13 s at -O1; 15, 22 and 29 s as one function a region.
# At -O0 their time was parsing (a quarter), register allocation (a quarter)
# and the always-inline memory helpers; GCC's other allocator settings change
# nothing. So they are written in their plainest form: loads and stores call
# the out-of-line accessors, quantized accesses their out-of-line helpers,
# the MSR.FP test is one call, a simple integer instruction one statement:
# the full-scale entry units went from 639 to 334 CPU-seconds (6-12 s to 3-6
# s each), 230 to 186 MB of C++ and a 191 MB program to 151, and the
# reduced-scale entry_02 from 8.6 to about 4 s. Parts of 64 or 1,024 words
# instead of 256 moved that by less than two runs differ. Their line tables
# are about 10% of that time and a quarter of their objects, so without
# KV_TRANSLATED_DEBUG they have none: a backtrace through an entry copy still
# names its function. With the fewest statements and named locals (an
# access, a rotate, scalar float arithmetic one statement each, a return or
# a computed call one helper call) the four reduced-scale entry units went
# from 19.3 to 15.3 s (entry_02 5.2 to 4.1; medians of side-by-side
# compiles). Written out again, the returns cost 16% more, the accesses 7%,
# the rotates and the float arithmetic about 4% each; a budgeted jump as one
# call gained nothing, nor did the helpers out of line.
set(KV_TRANSLATED_ENTRY_OPTIMIZE "-O0" CACHE STRING "Optimisation flags of the generated entry copies")
option(KV_TRANSLATED_DEBUG "Full debug information in the generated units" OFF)
# Regions per generated unit: two keep every compile job under 1 GB and give
# the game's 141 regions 71 units to spread over the cores.
set(KV_TRANSLATED_REGIONS_PER_UNIT 2 CACHE STRING "Code regions per generated unit")

# kv_translate_dol(TARGET dol [UNITS n | REGIONS n] [ARGS translator-args...])
#
# Translates the DOL at build time with kv-translate into `n` region units
# plus the region table (default 8 units) and builds them as the object
# library TARGET, their entry copies as TARGET_entries, whose objects come
# with TARGET to whatever links it. REGIONS gives the number of code regions the program spans
# instead, and the units follow from KV_TRANSLATED_REGIONS_PER_UNIT. An
# object library, not an archive: the generated units
# define the translated-code globals strongly and must reach the link as
# object files to take over from the weak defaults of the translated library.
# The units compile in parallel; link TARGET into the program that runs them.
function(kv_translate_dol target dol)
  cmake_parse_arguments(KV "" "UNITS;REGIONS" "ARGS" ${ARGN})
  if(KV_REGIONS)
    math(EXPR KV_UNITS "(${KV_REGIONS} + ${KV_TRANSLATED_REGIONS_PER_UNIT} - 1) / ${KV_TRANSLATED_REGIONS_PER_UNIT}")
  endif()
  if(NOT KV_UNITS)
    set(KV_UNITS 8)
  endif()
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_generated)
  set(outputs ${out_dir}/region_table.cpp)
  set(entries)
  math(EXPR last "${KV_UNITS} - 1")
  foreach(i RANGE ${last})
    set(n ${i})
    if(i LESS 10)
      set(n 0${i})
    endif()
    list(APPEND outputs ${out_dir}/unit_${n}.cpp)
    list(APPEND entries ${out_dir}/entry_${n}.cpp)
  endforeach()
  list(APPEND outputs ${entries})
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND kv-translate ${dol} ${out_dir} --units ${KV_UNITS} ${KV_ARGS}
    DEPENDS kv-translate ${dol}
    COMMENT "Translating ${dol}"
    # On the terminal, so its progress lines show as it goes.
    USES_TERMINAL
    VERBATIM)
  # Two object libraries, each with a precompiled generated_support.h made
  # once a program with its own flags (GCC takes none made at another -O):
  # TARGET with the region units and the region table, TARGET_entries with
  # the entry units, whose objects reach whatever links TARGET as sources of
  # its own. The reduced-scale entry_02 went from 4.9 to 4.4 s, its parsing
  # from 1.7 to 1.2 s, and a region unit saved the same half second of its
  # 32 s (medians of six side-by-side compiles); each header takes 1.5 s.
  list(REMOVE_ITEM outputs ${entries})
  add_library(${target} OBJECT ${outputs})
  add_library(${target}_entries OBJECT ${entries})
  target_sources(${target} INTERFACE $<TARGET_OBJECTS:${target}_entries>)
  # After the build type's flags, so these win.
  separate_arguments(optimize UNIX_COMMAND "${KV_TRANSLATED_OPTIMIZE}")
  separate_arguments(entry_optimize UNIX_COMMAND "${KV_TRANSLATED_ENTRY_OPTIMIZE}")
  set(debug -g0)
  if(KV_TRANSLATED_DEBUG)
    set(debug -g)
  endif()
  foreach(part ${target} ${target}_entries)
    target_include_directories(${part} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${part} PUBLIC machine translated)
    # Every word has a label, and a block's locals are often unused, or read
    # from their fields and then not used (a loop's memory switches, held at
    # its head and after each slow path, where its loads test the limits
    # derived from them).
    target_compile_options(${part} PRIVATE -Wno-unused-label -Wno-unused-variable -Wno-unused-but-set-variable)
    target_precompile_headers(${part} PRIVATE ${PROJECT_SOURCE_DIR}/translated/generated_support.h)
    # ccache serves a compile that uses a precompiled header only when told
    # that the header's macros and times may be left out of its key.
    if(CCACHE_PROGRAM AND CMAKE_CXX_COMPILER_LAUNCHER STREQUAL CCACHE_PROGRAM)
      set_property(TARGET ${part} PROPERTY CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM} sloppiness=pch_defines,time_macros)
    endif()
  endforeach()
  target_compile_options(${target} PRIVATE ${optimize} ${debug})
  target_compile_options(${target}_entries PRIVATE ${entry_optimize} ${debug})
endfunction()

# kv_guest_program(NAME SOURCES files... [FLAGS flags...] [DEPENDS files...] [UNITS n | REGIONS n]
#                  [LINKER_SCRIPT file] [FORMS])
#
# A console program of our own: the sources are cross-compiled for the
# console's CPU with the game's layout (tests/guest/guest.ld, or
# LINKER_SCRIPT), made into a DOL with its symbol table by elf2dol, and
# translated into the object library NAME_code. Sets NAME_DOL and
# NAME_SYMBOLS (the generated symbol table, to be compiled into the program
# that links NAME_code) in the caller's scope. FORMS translates it with the
# tables of the forms check (kv_forms_check).
set(KV_GUEST_BASE_FLAGS -mcpu=750 -ffreestanding -nostdlib -fno-pic -G 0 -Wa,-mgekko -Wa,-mregnames
    -static -no-pie -Wl,--build-id=none -Wl,--no-warn-rwx-segments)
function(kv_guest_program name)
  cmake_parse_arguments(KV "FORMS" "UNITS;REGIONS;LINKER_SCRIPT" "SOURCES;FLAGS;DEPENDS" ${ARGN})
  if(NOT KV_UNITS AND NOT KV_REGIONS)
    set(KV_UNITS 1)
  endif()
  set(ld ${PROJECT_SOURCE_DIR}/tests/guest/guest.ld)
  if(KV_LINKER_SCRIPT)
    set(ld ${KV_LINKER_SCRIPT})
  endif()
  set(elf ${CMAKE_CURRENT_BINARY_DIR}/${name}.elf)
  set(dol ${CMAKE_CURRENT_BINARY_DIR}/${name}.dol)
  set(symbols ${CMAKE_CURRENT_BINARY_DIR}/${name}_symbols.cpp)
  add_custom_command(
    OUTPUT ${elf}
    COMMAND ${KV_PPC_CC} ${KV_GUEST_BASE_FLAGS} ${KV_FLAGS} -T ${ld} ${KV_SOURCES} -o ${elf}
    DEPENDS ${KV_SOURCES} ${KV_DEPENDS} ${ld}
    COMMENT "Cross-compiling the console program ${name}"
    VERBATIM)
  add_custom_command(
    OUTPUT ${dol} ${symbols}
    COMMAND elf2dol ${elf} ${dol} --symbols ${symbols}
    DEPENDS elf2dol ${elf}
    COMMENT "Making the DOL of ${name}"
    VERBATIM)
  set(args)
  if(KV_FORMS)
    set(args ARGS --forms)
  endif()
  if(KV_REGIONS)
    kv_translate_dol(${name}_code ${dol} REGIONS ${KV_REGIONS} ${args})
  else()
    kv_translate_dol(${name}_code ${dol} UNITS ${KV_UNITS} ${args})
  endif()
  set(${name}_DOL ${dol} PARENT_SCOPE)
  set(${name}_SYMBOLS ${symbols} PARENT_SCOPE)
endfunction()

# kv_forms_check(NAME CODE target DOL file SYMBOLS file [SETUP functions...])
#
# The forms check of a console program translated with FORMS: the test
# program NAME runs every function of its symbol table in its region code,
# its leaf copies and its entry copies, and compares what each leaves
# (tests/translated/forms_check.cpp). SETUP names guest functions run once
# before, whose results every run starts from.
function(kv_forms_check name)
  # The harness serves other guest tests too (the CR table), in every build.
  if(NOT TARGET forms_harness)
    add_library(forms_harness STATIC ${PROJECT_SOURCE_DIR}/tests/translated/forms_harness.cpp)
    target_include_directories(forms_harness PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(forms_harness PUBLIC machine translated)
  endif()
  # What the forms leave does not depend on the sanitizers, under which the
  # comparison of the whole of RAM after each run takes most of the check's
  # time: the plain build alone runs it (the code itself runs under them in
  # the other guest tests).
  if(KV_SANITIZE OR KV_TSAN OR KV_FUZZ)
    return()
  endif()
  cmake_parse_arguments(KV "" "CODE;DOL;SYMBOLS" "SETUP" ${ARGN})
  string(JOIN "," setup ${KV_SETUP})
  add_executable(${name} ${PROJECT_SOURCE_DIR}/tests/translated/forms_check.cpp ${KV_SYMBOLS})
  target_link_libraries(${name} PRIVATE ${KV_CODE} forms_harness GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE KV_FORMS_DOL="${KV_DOL}" KV_FORMS_SETUP="${setup}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_PREFIX "${name}." WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endfunction()

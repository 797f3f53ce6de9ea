# How kar.so is compiled and linked, in one place (included from the top-level CMakeLists.txt
# once the targets of KAR_PLUGIN_CODE and kar exist). The controller's flash is small, so the plug-in is
# built for size where speed does not matter and kept at -O2 where a poll round or the load runs.
#
#   KAR_SIZE_OPT  the optimisation of the plug-in's sources outside the round's path (default
#                 -Os; empty keeps the build type's own). Those paths stay at -O2.
#   KAR_LTO       link-time optimisation of kar.so (default ON with GCC); the debug information
#                 of -g is kept, so a RelWithDebInfo kar.so stays debuggable before `strip`.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU" OR KAR_SANITIZE OR KAR_FUZZ)
  return()  # the clang fuzz build and the sanitizer build keep their own flags
endif()

set(KAR_SIZE_OPT "-Os" CACHE STRING "optimisation of kar.so's sources off the round's path")
option(KAR_LTO "link-time optimisation of kar.so" ON)
if(CMAKE_BUILD_TYPE STREQUAL "Debug")
  set(KAR_SIZE_OPT "")  # a debug build keeps -O0 everywhere, without LTO
  set(KAR_LTO OFF)
endif()

# The sources that a poll round and the load run through: the poll cycle, the alarm pass and the
# alarm table built at load. The completion's template code, compiled -Os with the device class,
# measured no slower. The rest (settings, control, the device object) runs seldom.
set(kar_round_sources
  ${PROJECT_SOURCE_DIR}/device/poll_cycle.cpp
  ${PROJECT_SOURCE_DIR}/alarm/run_check_threshold.cpp
  ${PROJECT_SOURCE_DIR}/alarm/alarm_rules.cpp)
if(KAR_SIZE_OPT)
  set_source_files_properties(${kar_round_sources} PROPERTIES COMPILE_OPTIONS -O2)
endif()

# Each function and object in a section of its own, so that the linker drops what nothing uses.
set(kar_code_options -ffunction-sections -fdata-sections $<$<BOOL:${KAR_SIZE_OPT}>:${KAR_SIZE_OPT}>)
target_link_options(kar PRIVATE -Wl,--gc-sections
  # Calls and vtable entries of kar.so's own functions bind inside it: fewer symbols for the
  # loader to look up, and the host has no reason to replace them.
  -Wl,-Bsymbolic-functions)

if(CMAKE_SYSTEM_PROCESSOR MATCHES "^mips")
  # .pdr holds per-function frame records for old MIPS debuggers; strip keeps it. Not needed.
  list(APPEND kar_code_options -Wa,-mno-pdr)
endif()

if(KAR_LTO)
  list(APPEND kar_code_options -flto=auto -ffat-lto-objects)
  target_link_options(kar PRIVATE -flto=auto $<$<BOOL:${KAR_SIZE_OPT}>:${KAR_SIZE_OPT}>)
endif()
foreach(code ${KAR_PLUGIN_CODE})
  target_compile_options(${code} PRIVATE ${kar_code_options})
endforeach()

# Sanitizer builds. KAR_SANITIZE: every target with AddressSanitizer and UndefinedBehaviorSanitizer,
# the first error ends the program. KAR_FUZZ: the same with clang, plus libFuzzer's coverage
# instrumentation; the targets in fuzz/ link the fuzzer's main.
if(NOT (KAR_SANITIZE OR KAR_FUZZ))
  return()
endif()
set(kar_sanitizers address,undefined)
if(KAR_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "KAR_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++")
  endif()
  set(kar_sanitizers fuzzer-no-link,${kar_sanitizers})
  # get_providers is a C symbol returning a C++ vector, as the host looks it up; clang says so.
  add_compile_options(-Wno-return-type-c-linkage)
endif()
add_compile_options(-fsanitize=${kar_sanitizers} -fno-sanitize-recover=all -fno-omit-frame-pointer)
add_link_options(-fsanitize=address,undefined)

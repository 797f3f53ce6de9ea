# jsoncpp, found once and carried by one target of our own, kar::jsoncpp, whatever form the
# library came in. jsoncpp crosses the host interface, so kar.so must bind the target's own.
#
# Where it is looked for:
#   natively             wherever CMake finds it;
#   cross-compiling      in the target's sysroot and only there: CMAKE_SYSROOT when given (the
#                        folder of KAR_MIPSEL_SYSROOT is then not searched), else the toolchain's
#                        CMAKE_FIND_ROOT_PATH;
#   KAR_JSONCPP_ROOT     in that folder alone, laid out as a sysroot (DIR/usr/include/json/...)
#                        or as an install prefix (DIR/include/json/...).
# In each, first that is there:
#   1. its CMake package, whatever its targets are called (jsoncpp 1.9.5 has JsonCpp::JsonCpp,
#      older ones jsoncpp_lib, jsoncpp_lib_static or jsoncpp_static);
#   2. jsoncpp.pc, through pkg-config with the root's own pkg-config paths;
#   3. the header json/json.h and the library libjsoncpp.
# Not found there is a configure error that names the three; nothing outside is taken.
set(KAR_JSONCPP_ROOT "" CACHE PATH "folder to take jsoncpp from instead of the target's sysroot")

# The shared library first: jsoncpp 1.9.5 points JsonCpp::JsonCpp at the static one when both
# are installed, and kar.so must bind the host's jsoncpp, not carry a copy.
set(kar_jsoncpp_package_targets jsoncpp_lib JsonCpp::JsonCpp jsoncpp_lib_static jsoncpp_static)

# The pkg-config search folders of root, multiarch first.
function(kar_jsoncpp_pc_dirs root out)
  set(dirs)
  foreach(prefix usr/ "")
    if(CMAKE_LIBRARY_ARCHITECTURE)
      list(APPEND dirs ${root}/${prefix}lib/${CMAKE_LIBRARY_ARCHITECTURE}/pkgconfig)
    endif()
    list(APPEND dirs ${root}/${prefix}lib/pkgconfig ${root}/${prefix}share/pkgconfig)
  endforeach()
  set(${out} ${dirs} PARENT_SCOPE)
endfunction()

# Sets include_dirs and library from jsoncpp.pc of root (of the host when root is empty), with
# nothing but root's own pkg-config folders searched; both empty when root has none, or a .pc
# whose header or library is not where it says.
function(kar_jsoncpp_from_pc root)
  set(include_dirs "" PARENT_SCOPE)
  set(library "" PARENT_SCOPE)
  find_package(PkgConfig QUIET)
  if(NOT PKG_CONFIG_EXECUTABLE)
    return()
  endif()
  set(env)
  if(root)
    kar_jsoncpp_pc_dirs(${root} dirs)
    string(JOIN : dirs ${dirs})
    # The sysroot's usr/include and usr/lib are not the build machine's: keep them in the flags.
    set(env --unset=PKG_CONFIG_PATH PKG_CONFIG_LIBDIR=${dirs} PKG_CONFIG_SYSROOT_DIR=${root}
            PKG_CONFIG_ALLOW_SYSTEM_CFLAGS=1 PKG_CONFIG_ALLOW_SYSTEM_LIBS=1)
  endif()
  set(flags)
  foreach(query cflags-only-I libs-only-L libs-only-l)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env ${env} ${PKG_CONFIG_EXECUTABLE} --${query} jsoncpp
                    RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_QUIET
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(failed)
      return()
    endif()
    separate_arguments(out UNIX_COMMAND "${out}")
    list(APPEND flags ${out})
  endforeach()
  set(incs)
  set(lib_dirs)
  set(names)
  foreach(flag ${flags})
    if(flag MATCHES "^-I(.+)")
      list(APPEND incs ${CMAKE_MATCH_1})
    elseif(flag MATCHES "^-L(.+)")
      list(APPEND lib_dirs ${CMAKE_MATCH_1})
    elseif(flag MATCHES "^-l(.+)")
      list(APPEND names ${CMAKE_MATCH_1})
    endif()
  endforeach()
  unset(kar_jsoncpp_pc_header CACHE)
  unset(kar_jsoncpp_pc_library CACHE)
  find_path(kar_jsoncpp_pc_header json/json.h PATHS ${incs} NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  find_library(kar_jsoncpp_pc_library NAMES ${names} PATHS ${lib_dirs}
               NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(kar_jsoncpp_pc_header AND kar_jsoncpp_pc_library)
    set(include_dirs ${incs} PARENT_SCOPE)
    set(library ${kar_jsoncpp_pc_library} PARENT_SCOPE)
  endif()
  unset(kar_jsoncpp_pc_header CACHE)
  unset(kar_jsoncpp_pc_library CACHE)
endfunction()

function(kar_find_jsoncpp)
  if(KAR_JSONCPP_ROOT)
    get_filename_component(roots "${KAR_JSONCPP_ROOT}" ABSOLUTE)
    set(what "KAR_JSONCPP_ROOT ${roots}")
    set(CMAKE_SYSROOT "")  # in this function only: the pinned folder replaces it
  elseif(CMAKE_SYSROOT)
    set(roots ${CMAKE_SYSROOT})
    set(what "the sysroot ${roots}")
  elseif(CMAKE_CROSSCOMPILING)
    set(roots ${CMAKE_FIND_ROOT_PATH})
    if(NOT roots)
      message(FATAL_ERROR "cross-compiling without a sysroot: jsoncpp must be the target's, so "
                          "give CMAKE_SYSROOT, or its folder with -DKAR_JSONCPP_ROOT=DIR")
    endif()
    string(JOIN ", " what ${roots})
    set(what "the target's folders ${what}")
  else()
    set(roots)
  endif()
  set(only)
  if(roots)
    set(CMAKE_FIND_ROOT_PATH ${roots})
    set(only ONLY_CMAKE_FIND_ROOT_PATH)
  endif()

  add_library(kar::jsoncpp INTERFACE IMPORTED GLOBAL)

  unset(jsoncpp_DIR CACHE)
  find_package(jsoncpp CONFIG QUIET ${only} NO_CMAKE_PACKAGE_REGISTRY
               NO_CMAKE_SYSTEM_PACKAGE_REGISTRY)
  if(jsoncpp_FOUND)
    foreach(target ${kar_jsoncpp_package_targets})
      if(TARGET ${target})
        set_target_properties(kar::jsoncpp PROPERTIES INTERFACE_LINK_LIBRARIES ${target})
        message(STATUS "jsoncpp: CMake package ${jsoncpp_DIR}, target ${target}")
        return()
      endif()
    endforeach()
  endif()

  set(pc_roots ${roots})
  if(NOT roots)
    set(pc_roots "-")  # natively: the host's own pkg-config search, once
  endif()
  foreach(root ${pc_roots})
    if(root STREQUAL "-")
      set(root "")
    endif()
    kar_jsoncpp_from_pc("${root}")
    if(library)
      set_target_properties(kar::jsoncpp PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${include_dirs}"
                                                    INTERFACE_LINK_LIBRARIES ${library})
      message(STATUS "jsoncpp: pkg-config jsoncpp.pc of ${root}: ${library}")
      return()
    endif()
  endforeach()

  unset(kar_jsoncpp_header CACHE)
  unset(kar_jsoncpp_library CACHE)
  find_path(kar_jsoncpp_header json/json.h PATH_SUFFIXES jsoncpp ${only})
  find_library(kar_jsoncpp_library NAMES jsoncpp ${only})
  if(kar_jsoncpp_header AND kar_jsoncpp_library)
    set_target_properties(kar::jsoncpp PROPERTIES
      INTERFACE_INCLUDE_DIRECTORIES ${kar_jsoncpp_header}
      INTERFACE_LINK_LIBRARIES ${kar_jsoncpp_library})
    message(STATUS "jsoncpp: header ${kar_jsoncpp_header}, library ${kar_jsoncpp_library}")
    return()
  endif()

  if(NOT roots)
    message(FATAL_ERROR "jsoncpp not found: no CMake package (jsoncppConfig.cmake), no "
                        "jsoncpp.pc for pkg-config, no json/json.h with libjsoncpp. Debian's "
                        "libjsoncpp-dev has all three.")
  endif()
  set(pc_dirs)
  foreach(root ${roots})
    kar_jsoncpp_pc_dirs(${root} dirs)
    list(APPEND pc_dirs ${dirs})
  endforeach()
  string(JOIN ", " pc_dirs ${pc_dirs})
  message(FATAL_ERROR "jsoncpp not found in ${what}. Looked for\n"
    "  1. its CMake package: jsoncppConfig.cmake or jsoncpp-config.cmake under usr/lib, "
    "usr/share and lib there (cmake/jsoncpp*/);\n"
    "  2. jsoncpp.pc through pkg-config in ${pc_dirs};\n"
    "  3. the header json/json.h (usr/include, usr/include/jsoncpp) with the library "
    "libjsoncpp (usr/lib, lib).\n"
    "jsoncpp from anywhere else is not taken: it must be the one the controller's host uses. "
    "Give its folder with -DKAR_JSONCPP_ROOT=DIR.")
endfunction()

kar_find_jsoncpp()

# lexishift_headers(<target> [BASE <folder>] [PUBLIC <header>...] [PRIVATE <header>...])
#
# Declares the headers of a target: PUBLIC ones its dependants may include,
# PRIVATE ones only its own sources may. Headers are named as they are
# included, relative to BASE (default src/): "regex/LexRegex.h".
#
# No target puts src/ itself on an include path. Each gets two folders of its
# own in the build tree, include/<target>/public and include/<target>/private,
# holding a one-line header per listed header that includes the real one.
# The public folder is a PUBLIC (for an interface library INTERFACE) include
# directory of the target, the private one a PRIVATE directory. A source file
# therefore reaches its own target's headers and the public headers of the
# targets it links, nothing else: regex including settings/, rules including
# cli/ or platform including plugin/ fails with "No such file or directory".
include_guard(GLOBAL)

function(lexishift_headers target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "BASE" "PUBLIC;PRIVATE")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "lexishift_headers(${target}): unexpected ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_BASE)
    set(arg_BASE ${PROJECT_SOURCE_DIR}/src)
  endif()
  get_target_property(kind ${target} TYPE)
  if(kind STREQUAL "INTERFACE_LIBRARY" AND arg_PRIVATE)
    message(FATAL_ERROR "lexishift_headers(${target}): an interface library has no private headers")
  endif()

  foreach(scope PUBLIC PRIVATE)
    string(TOLOWER ${scope} folder)
    set(root ${PROJECT_BINARY_DIR}/include/${target}/${folder})
    set(wanted "")
    foreach(header IN LISTS arg_${scope})
      set(real ${arg_BASE}/${header})
      if(NOT EXISTS ${real})
        message(FATAL_ERROR "lexishift_headers(${target}): ${real} does not exist")
      endif()
      list(APPEND wanted ${root}/${header})
      file(CONFIGURE OUTPUT ${root}/${header} CONTENT "#include \"${real}\"\n" @ONLY)
    endforeach()
    # A header taken off the list must stop being reachable.
    file(GLOB_RECURSE present LIST_DIRECTORIES false ${root}/*)
    foreach(stale IN LISTS present)
      if(NOT stale IN_LIST wanted)
        file(REMOVE ${stale})
      endif()
    endforeach()
  endforeach()

  if(kind STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${PROJECT_BINARY_DIR}/include/${target}/public)
  else()
    target_include_directories(${target}
      PUBLIC ${PROJECT_BINARY_DIR}/include/${target}/public
      PRIVATE ${PROJECT_BINARY_DIR}/include/${target}/private)
  endif()
endfunction()

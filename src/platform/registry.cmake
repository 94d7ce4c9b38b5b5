# Registry layer (included by src/platform/CMakeLists.txt): the real registry
# on Windows, the REGEDIT4 store file elsewhere; the in-memory registry and
# the shared helpers everywhere.
if(WIN32)
  add_library(lexishift_registry STATIC
    portable/RegistryCommon.cpp
    portable/RegistryMemory.cpp
    win32/RegistryWin32.cpp
  )
  target_link_libraries(lexishift_registry PRIVATE advapi32)
  lexishift_headers(lexishift_registry PUBLIC platform/Registry.h platform/portable/RegistryMemory.h)
else()
  add_library(lexishift_registry STATIC
    portable/RegistryCommon.cpp
    portable/RegistryMemory.cpp
    portable/RegistryFile.cpp
  )
  # The store file writes through the shared durable-write helpers.
  target_link_libraries(lexishift_registry PRIVATE lexishift::files)
  lexishift_headers(lexishift_registry PUBLIC
    platform/Registry.h platform/portable/RegistryMemory.h platform/portable/RegistryFile.h)
endif()
add_library(lexishift::registry ALIAS lexishift_registry)

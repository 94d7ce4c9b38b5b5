# Registry layer (included by src/platform/CMakeLists.txt): the real registry
# on Windows, the REGEDIT4 store file elsewhere; the in-memory registry and
# the shared helpers everywhere.
if(WIN32)
  add_library(lexishift_registry STATIC
    portable/RegistryCommon.cpp
    portable/RegistryMemory.cpp
    win32/RegistryWin32.cpp
  )
  target_link_libraries(lexishift_registry PUBLIC advapi32)
else()
  add_library(lexishift_registry STATIC
    portable/RegistryCommon.cpp
    portable/RegistryMemory.cpp
    portable/RegistryFile.cpp
  )
endif()
add_library(lexishift::registry ALIAS lexishift_registry)
target_include_directories(lexishift_registry PUBLIC ${PROJECT_SOURCE_DIR}/src)

# libcurl for the Windows build: Debian's source package of the libcurl the
# Linux build links, cross-built once per Debian version by
# scripts/build-curl-windows.sh (scripts/install-deps.sh's windows job runs
# it) into /usr/local/lib/tolvane-windows/libcurl-<version>-<digest of the
# patches>, with patches/curl-windows applied. One HTTP engine on both
# systems: the same transport source, the same rules.
file(GLOB TOLVANE_CURL_PATCHES ${CMAKE_SOURCE_DIR}/patches/curl-windows/*.patch)
list(SORT TOLVANE_CURL_PATCHES)
set(TOLVANE_CURL_PATCHED "")
foreach(patch IN LISTS TOLVANE_CURL_PATCHES)
  file(READ ${patch} text)
  string(APPEND TOLVANE_CURL_PATCHED "${text}")
endforeach()
string(SHA256 TOLVANE_CURL_PATCHED "${TOLVANE_CURL_PATCHED}")
string(SUBSTRING ${TOLVANE_CURL_PATCHED} 0 12 TOLVANE_CURL_PATCHED)
include(${CMAKE_CURRENT_LIST_DIR}/newest_folder.cmake)
tolvane_newest_folder(TOLVANE_CURL_DEFAULT
  "/usr/local/lib/tolvane-windows/libcurl-*-${TOLVANE_CURL_PATCHED}")
# Not kept in the cache: a build folder configured before the patches
# changed must not go on linking the library built without them.
set(TOLVANE_CURL_WINDOWS "" CACHE PATH
  "libcurl cross-built for Windows; empty: the one scripts/build-curl-windows.sh builds")
set(TOLVANE_CURL_PREFIX "${TOLVANE_CURL_WINDOWS}")
if(NOT TOLVANE_CURL_PREFIX)
  set(TOLVANE_CURL_PREFIX "${TOLVANE_CURL_DEFAULT}")
endif()
if(NOT EXISTS "${TOLVANE_CURL_PREFIX}/lib/libcurl.a")
  message(FATAL_ERROR "libcurl for Windows is missing; run scripts/install-deps.sh windows")
endif()
add_library(CURL::libcurl STATIC IMPORTED)
# Schannel and SSPI come from the system's DLLs; crypt32 also serves the
# certificate store that the transport reads.
set_target_properties(CURL::libcurl PROPERTIES
  IMPORTED_LOCATION ${TOLVANE_CURL_PREFIX}/lib/libcurl.a
  INTERFACE_INCLUDE_DIRECTORIES ${TOLVANE_CURL_PREFIX}/include
  INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB
  INTERFACE_LINK_LIBRARIES "ws2_32;crypt32;bcrypt;advapi32;secur32;winmm")

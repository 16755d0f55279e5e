# libcurl for the Windows build: Debian's source package of the libcurl the
# Linux build links, cross-built once per Debian version by
# scripts/build-curl-windows.sh (scripts/install-deps.sh's windows job runs
# it) into /usr/local/lib/tolvane-windows/curl-<version>. One HTTP engine on
# both systems: the same transport source, the same rules.
file(GLOB TOLVANE_CURL_FOUND LIST_DIRECTORIES true /usr/local/lib/tolvane-windows/curl-*)
list(SORT TOLVANE_CURL_FOUND COMPARE NATURAL ORDER DESCENDING)
list(LENGTH TOLVANE_CURL_FOUND TOLVANE_CURL_COUNT)
set(TOLVANE_CURL_DEFAULT "")
if(TOLVANE_CURL_COUNT GREATER 0)
  list(GET TOLVANE_CURL_FOUND 0 TOLVANE_CURL_DEFAULT)
endif()
set(TOLVANE_CURL_PREFIX "${TOLVANE_CURL_DEFAULT}" CACHE PATH
  "libcurl cross-built for Windows (scripts/build-curl-windows.sh)")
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

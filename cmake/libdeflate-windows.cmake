# libdeflate for the Windows build, compiled with the cross compiler from
# Debian's source package of the version the Linux build links, the way the
# Windows tests build GoogleTest from its sources. scripts/install-deps.sh
# unpacks it (scripts/fetch-libdeflate-source.sh) under /usr/local/src.
file(GLOB TOLVANE_LIBDEFLATE_FOUND LIST_DIRECTORIES true /usr/local/src/libdeflate-*)
list(SORT TOLVANE_LIBDEFLATE_FOUND COMPARE NATURAL ORDER DESCENDING)
list(GET TOLVANE_LIBDEFLATE_FOUND 0 TOLVANE_LIBDEFLATE_DEFAULT)
set(TOLVANE_LIBDEFLATE_SOURCE "${TOLVANE_LIBDEFLATE_DEFAULT}" CACHE PATH
  "libdeflate's sources, built with the cross compiler")
if(NOT EXISTS "${TOLVANE_LIBDEFLATE_SOURCE}/libdeflate.h")
  message(FATAL_ERROR "libdeflate's sources are missing; run scripts/install-deps.sh")
endif()

enable_language(C)
set(LIBDEFLATE_LIB ${TOLVANE_LIBDEFLATE_SOURCE}/lib)
add_library(tolvane_libdeflate STATIC
  ${LIBDEFLATE_LIB}/deflate_compress.c
  ${LIBDEFLATE_LIB}/deflate_decompress.c
  ${LIBDEFLATE_LIB}/crc32.c
  ${LIBDEFLATE_LIB}/utils.c
  ${LIBDEFLATE_LIB}/x86/cpu_features.c)
# As libdeflate's own Makefile builds it; its code is not ours to warn about.
target_compile_options(tolvane_libdeflate PRIVATE -O2 -fomit-frame-pointer -std=c99 -w)
target_compile_definitions(tolvane_libdeflate PRIVATE _ANSI_SOURCE)
target_include_directories(tolvane_libdeflate SYSTEM PUBLIC ${TOLVANE_LIBDEFLATE_SOURCE})
add_library(libdeflate::libdeflate ALIAS tolvane_libdeflate)

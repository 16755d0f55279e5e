# libdeflate, compiled from Debian's source package of the version the
# system's libdeflate-dev names (scripts/install-deps.sh unpacks it under
# /usr/local/src), with the patches of patches/libdeflate applied to a copy
# in the build tree. Linked in statically on both systems: the program then
# runs where only the libraries the README names are installed.
#
# The patch lets a buffer's compressed stream end open (no final block, then
# an empty stored block), so that the compressing threads' chunks join
# without decoding each one again to find its final block.
include(${CMAKE_CURRENT_LIST_DIR}/newest_folder.cmake)
tolvane_newest_folder(TOLVANE_LIBDEFLATE_DEFAULT "/usr/local/src/libdeflate-*")
set(TOLVANE_LIBDEFLATE_SOURCE "${TOLVANE_LIBDEFLATE_DEFAULT}" CACHE PATH "libdeflate's sources")
if(NOT EXISTS "${TOLVANE_LIBDEFLATE_SOURCE}/libdeflate.h")
  message(FATAL_ERROR "libdeflate's sources are missing; run scripts/install-deps.sh")
endif()

find_program(TOLVANE_PATCH patch REQUIRED)
file(GLOB TOLVANE_LIBDEFLATE_PATCHES ${CMAKE_SOURCE_DIR}/patches/libdeflate/*.patch)
list(SORT TOLVANE_LIBDEFLATE_PATCHES)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TOLVANE_LIBDEFLATE_PATCHES})
# The copy is made again whenever the sources or a patch change.
set(TOLVANE_LIBDEFLATE_STAMP "${TOLVANE_LIBDEFLATE_SOURCE}")
if(EXISTS "${TOLVANE_LIBDEFLATE_SOURCE}/.debian-version")
  file(READ "${TOLVANE_LIBDEFLATE_SOURCE}/.debian-version" TOLVANE_LIBDEFLATE_DEBIAN LIMIT 64)
  string(APPEND TOLVANE_LIBDEFLATE_STAMP " ${TOLVANE_LIBDEFLATE_DEBIAN}")
endif()
foreach(p ${TOLVANE_LIBDEFLATE_PATCHES})
  file(SHA256 ${p} h)
  string(APPEND TOLVANE_LIBDEFLATE_STAMP " ${h}")
endforeach()
set(LIBDEFLATE_COPY ${CMAKE_BINARY_DIR}/libdeflate-patched)
set(TOLVANE_LIBDEFLATE_OLD_STAMP "")
if(EXISTS ${LIBDEFLATE_COPY}/.tolvane-stamp)
  file(READ ${LIBDEFLATE_COPY}/.tolvane-stamp TOLVANE_LIBDEFLATE_OLD_STAMP)
endif()
if(NOT TOLVANE_LIBDEFLATE_OLD_STAMP STREQUAL TOLVANE_LIBDEFLATE_STAMP)
  file(REMOVE_RECURSE ${LIBDEFLATE_COPY})
  file(MAKE_DIRECTORY ${LIBDEFLATE_COPY})
  file(COPY ${TOLVANE_LIBDEFLATE_SOURCE}/lib ${TOLVANE_LIBDEFLATE_SOURCE}/libdeflate.h
    ${TOLVANE_LIBDEFLATE_SOURCE}/common_defs.h DESTINATION ${LIBDEFLATE_COPY})
  foreach(p ${TOLVANE_LIBDEFLATE_PATCHES})
    execute_process(COMMAND ${TOLVANE_PATCH} -p1 -s --no-backup-if-mismatch -i ${p}
      WORKING_DIRECTORY ${LIBDEFLATE_COPY} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "patching libdeflate with ${p} failed:\n${out}")
    endif()
  endforeach()
  file(WRITE ${LIBDEFLATE_COPY}/.tolvane-stamp "${TOLVANE_LIBDEFLATE_STAMP}")
endif()

enable_language(C)
set(LIBDEFLATE_LIB ${LIBDEFLATE_COPY}/lib)
add_library(tolvane_libdeflate STATIC
  ${LIBDEFLATE_LIB}/deflate_compress.c
  ${LIBDEFLATE_LIB}/deflate_decompress.c
  ${LIBDEFLATE_LIB}/crc32.c
  ${LIBDEFLATE_LIB}/utils.c
  ${LIBDEFLATE_LIB}/x86/cpu_features.c)
# As libdeflate's own Makefile builds it; its code is not ours to warn about.
target_compile_options(tolvane_libdeflate PRIVATE -O2 -fomit-frame-pointer -std=c99 -w)
target_compile_definitions(tolvane_libdeflate PRIVATE _ANSI_SOURCE)
target_include_directories(tolvane_libdeflate SYSTEM PUBLIC ${LIBDEFLATE_COPY})
add_library(libdeflate::libdeflate ALIAS tolvane_libdeflate)

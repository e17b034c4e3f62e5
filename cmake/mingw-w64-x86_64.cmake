# Cross toolchain for the 64-bit Windows plugin, the stand-in game and the tests:
# Debian's clang of the LLVM release in cmake/llvm-version for the mingw-w64
# target, linked by the LLD of the same release, on the C++ runtime of Debian's
# mingw-w64 GCC (posix threads). Clang, because its -gcodeview debug
# information becomes a PDB with a record, a source file and lines for every
# function, file-private ones included, which is what crash loggers read; GCC's
# DWARF gives LLD nothing but public symbols for the PDB.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/Toolchain.cmake)

set(QLK_TARGET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER clang-${QLK_LLVM})
set(CMAKE_CXX_COMPILER clang++-${QLK_LLVM})
set(CMAKE_C_COMPILER_TARGET ${QLK_TARGET})
set(CMAKE_CXX_COMPILER_TARGET ${QLK_TARGET})
# llvm-windres preprocesses with the clang beside it, so the resources need no
# GCC either.
set(CMAKE_RC_COMPILER llvm-windres-${QLK_LLVM})
set(CMAKE_RC_FLAGS_INIT "--target=${QLK_TARGET}")

# Clang does not find the C++ runtime of Debian's mingw GCC by itself: its
# headers and libraries sit in the GCC's own folder, not below
# /usr/x86_64-w64-mingw32, and the only C++ headers clang guesses, in
# /usr/include/c++, are the Linux ones (these come before them). The folder is
# asked of that GCC, the only thing it is still used for. A plain
# -fuse-ld=lld would find whichever LLD is Debian's default in PATH.
if(NOT QLK_GCC_RUNTIME)
  message(FATAL_ERROR "The C++ runtime comes from ${QLK_TARGET}-gcc-posix, which is missing "
    "(install Debian's g++-mingw-w64-x86-64-posix: make deps)")
endif()
set(qlk_cxx_headers ${QLK_GCC_RUNTIME}/include/c++)
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES
  ${qlk_cxx_headers} ${qlk_cxx_headers}/${QLK_TARGET} ${qlk_cxx_headers}/backward)
# libstdc++ was built for this target with type_info compared out of line, by
# the operator its tinfo.o defines; GCC says so with a predefined macro that
# clang lacks, and clang's inline copy of the operator, emitted in an
# unoptimised build, would clash with it at link time.
set(CMAKE_CXX_FLAGS_INIT "-D__GXX_TYPEINFO_EQUALITY_INLINE=0")
# What this runtime's libstdc++ asks of the warnings (cmake/Toolchain.cmake).
string(REGEX MATCH "([0-9]+)[^/]*$" qlk_gcc_release ${QLK_GCC_RUNTIME})
qlk_libstdcxx_flags(qlk_flags ${CMAKE_MATCH_1})
list(JOIN qlk_flags " " qlk_flags)
string(APPEND CMAKE_CXX_FLAGS_INIT " ${qlk_flags}")
set(qlk_link_flags "-fuse-ld=lld-${QLK_LLVM} -L${QLK_GCC_RUNTIME}")
set(CMAKE_EXE_LINKER_FLAGS_INIT ${qlk_link_flags})
set(CMAKE_SHARED_LINKER_FLAGS_INIT ${qlk_link_flags})
set(CMAKE_MODULE_LINKER_FLAGS_INIT ${qlk_link_flags})

set(CMAKE_FIND_ROOT_PATH /usr/${QLK_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# A build folder remembers what the first configuration found (the compilers,
# their linker flags, the runtime's folder) and no later one replaces it; so one
# made with another toolchain is refused here, before it fails in odd ways.
# tools/configure, which make uses, configures such a folder afresh.
get_property(qlk_in_try_compile GLOBAL PROPERTY IN_TRY_COMPILE)
if(NOT qlk_in_try_compile AND DEFINED CACHE{CMAKE_SHARED_LINKER_FLAGS}
    AND NOT "$CACHE{QLK_TOOLCHAIN}" STREQUAL QLK_TOOLCHAIN)
  if(DEFINED CACHE{QLK_TOOLCHAIN})
    set(qlk_old "$CACHE{QLK_TOOLCHAIN}")
  else()
    set(qlk_old "an earlier toolchain")
  endif()
  message(FATAL_ERROR "${CMAKE_BINARY_DIR} was configured with ${qlk_old}, not ${QLK_TOOLCHAIN}: "
    "configure it afresh (cmake --preset <preset> --fresh; make does this itself)")
endif()
set(QLK_TOOLCHAIN "${QLK_TOOLCHAIN}" CACHE INTERNAL "The toolchain this build folder was configured with")

# Test programs are Windows executables: ctest runs them through Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../tools/wine/run")

# Cross toolchain for the 64-bit Windows plugin, the stand-in game and the tests:
# Debian's clang 16 for the mingw-w64 target, linked by LLD 16, on the C++
# runtime of Debian's mingw-w64 GCC (posix threads: the win32-threads variant
# has no std::mutex). Clang, because its -gcodeview debug information becomes a
# PDB with a record, a source file and lines for every function, file-private
# ones included, which is what crash loggers read; GCC's DWARF gives LLD nothing
# but public symbols for the PDB.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QLK_TARGET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER clang-16)
set(CMAKE_CXX_COMPILER clang++-16)
set(CMAKE_C_COMPILER_TARGET ${QLK_TARGET})
set(CMAKE_CXX_COMPILER_TARGET ${QLK_TARGET})
# llvm-windres preprocesses with the clang beside it, so the resources need no
# GCC either.
set(CMAKE_RC_COMPILER llvm-windres-16)
set(CMAKE_RC_FLAGS_INIT "--target=${QLK_TARGET}")

# Clang does not find the C++ runtime of Debian's mingw GCC by itself: its
# headers and libraries sit in the GCC's own folder, not below
# /usr/x86_64-w64-mingw32, and the only C++ headers clang guesses, in
# /usr/include/c++, are the Linux ones (these come before them). The folder is
# asked of that GCC, the only thing it is still used for. A plain
# -fuse-ld=lld would find Debian's default LLD 14 in PATH.
execute_process(COMMAND ${QLK_TARGET}-gcc-posix -print-libgcc-file-name
  OUTPUT_VARIABLE qlk_libgcc OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE qlk_gcc_result)
if(NOT qlk_gcc_result EQUAL 0 OR NOT EXISTS "${qlk_libgcc}")
  message(FATAL_ERROR "The C++ runtime comes from ${QLK_TARGET}-gcc-posix, which is missing "
    "(install Debian's g++-mingw-w64-x86-64-posix: make deps)")
endif()
get_filename_component(QLK_GCC_RUNTIME ${qlk_libgcc} DIRECTORY)
set(qlk_cxx_headers ${QLK_GCC_RUNTIME}/include/c++)
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES
  ${qlk_cxx_headers} ${qlk_cxx_headers}/${QLK_TARGET} ${qlk_cxx_headers}/backward)
# libstdc++ was built for this target with type_info compared out of line, by
# the operator its tinfo.o defines; GCC says so with a predefined macro that
# clang lacks, and clang's inline copy of the operator, emitted in an
# unoptimised build, would clash with it at link time.
set(CMAKE_CXX_FLAGS_INIT "-D__GXX_TYPEINFO_EQUALITY_INLINE=0")
set(qlk_link_flags "-fuse-ld=lld-16 -L${QLK_GCC_RUNTIME}")
set(CMAKE_EXE_LINKER_FLAGS_INIT ${qlk_link_flags})
set(CMAKE_SHARED_LINKER_FLAGS_INIT ${qlk_link_flags})
set(CMAKE_MODULE_LINKER_FLAGS_INIT ${qlk_link_flags})

set(CMAKE_FIND_ROOT_PATH /usr/${QLK_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs are Windows executables: ctest runs them through Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../tools/wine/run")

# The toolchain as this machine has it, read by the cross toolchain file, the
# native build and tools/configure:
#   QLK_LLVM          the LLVM release of cmake/llvm-version (the tools' suffix)
#   QLK_GCC_RUNTIME   the folder of the mingw-w64 GCC's C++ runtime, empty when
#                     that GCC is missing
#   QLK_TOOLCHAIN     both, and the cross toolchain file's own digest, in one
#                     line: what a build folder records, so that one configured
#                     with another toolchain is configured afresh (its cache
#                     keeps the old compilers' findings and the flags the
#                     toolchain file gave it at first)
# `cmake -P cmake/Toolchain.cmake` prints QLK_TOOLCHAIN.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/llvm-version QLK_LLVM REGEX "^[0-9]+$")
list(LENGTH QLK_LLVM qlk_llvm_lines)
if(NOT qlk_llvm_lines EQUAL 1)
  message(FATAL_ERROR "${CMAKE_CURRENT_LIST_DIR}/llvm-version must hold one line with the LLVM release (such as 19)")
endif()

# Debian's mingw-w64 GCC with posix threads: the win32-threads variant has no
# std::mutex. Only its runtime's folder is asked of it.
execute_process(COMMAND x86_64-w64-mingw32-gcc-posix -print-libgcc-file-name
  OUTPUT_VARIABLE qlk_libgcc OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE qlk_gcc_result)
set(QLK_GCC_RUNTIME)
if(qlk_gcc_result EQUAL 0 AND EXISTS "${qlk_libgcc}")
  get_filename_component(QLK_GCC_RUNTIME ${qlk_libgcc} DIRECTORY)
endif()
file(MD5 ${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64.cmake qlk_toolchain_file)
string(SUBSTRING ${qlk_toolchain_file} 0 12 qlk_toolchain_file)
set(QLK_TOOLCHAIN "LLVM ${QLK_LLVM}, mingw-w64 runtime ${QLK_GCC_RUNTIME}, toolchain file ${qlk_toolchain_file}")

# The warning flags for the libstdc++ of GCC `major`, into `out`. libstdc++
# before GCC 14 (Debian 12's) has std::stable_sort call its own deprecated
# std::get_temporary_buffer, which clang 19 reports against the code that
# sorts; GCC 14's calls an internal helper instead.
function(qlk_libstdcxx_flags out major)
  set(flags)
  if(major LESS 14)
    set(flags -Wno-deprecated-declarations)
  endif()
  set(${out} ${flags} PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${QLK_TOOLCHAIN}")
endif()

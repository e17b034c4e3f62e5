# The plugin DLL as it ships: linked by LLD with a PDB beside it, so that the
# crash loggers players run name the plugin's functions with file and line,
# then stripped of the DWARF sections that no Windows tool reads. The
# unstripped DLL from the same link stays in the build tree (unstripped/) for
# gdb and addr2line; it carries the same code at the same addresses and the
# same PDB signature.
#
# qlk_ship_with_pdb(<target> EXPORTS <file.def>) sets this up for a SHARED
# target whose file lands in ${CMAKE_BINARY_DIR}/bin, with the exports that the
# .def file (relative to the calling folder) names.

# The LLD of the toolchain's LLVM release, not whichever is Debian's default:
# Debian 12's LLD 14 writes the export table with ordinal base 0 and an unnamed
# empty entry at ordinal 0, a third export. The toolchain file picks it; a check
# at configure time beats a DLL linked by another linker.
set(probe_dir ${CMAKE_BINARY_DIR}/lld-probe)
file(WRITE ${probe_dir}/probe.cpp "int main() { return 0; }\n")
separate_arguments(link_flags UNIX_COMMAND "${CMAKE_SHARED_LINKER_FLAGS}")
execute_process(
  COMMAND ${CMAKE_CXX_COMPILER} --target=${CMAKE_CXX_COMPILER_TARGET} ${link_flags} -Wl,--version ${probe_dir}/probe.cpp -o ${probe_dir}/probe.exe
  OUTPUT_VARIABLE lld_version ERROR_VARIABLE lld_error RESULT_VARIABLE lld_result)
if(NOT lld_result EQUAL 0 OR NOT lld_version MATCHES "LLD ${QLK_LLVM}\\.")
  message(FATAL_ERROR "The plugin is linked with LLD ${QLK_LLVM}, but ${CMAKE_CXX_COMPILER} does not run it "
    "(install Debian's lld-${QLK_LLVM}: make deps):\n${lld_version}${lld_error}")
endif()

# The plugin's own code is compiled with debug information in both forms: the
# CodeView that LLD turns into the PDB (a record with file and lines for every
# function), and DWARF for gdb and addr2line on the unstripped DLL. Without
# -gno-codeview-command-line each object would carry its whole compile command,
# build folders and all, into the PDB.
add_library(qlk_shipped_debug_info INTERFACE)
target_compile_options(qlk_shipped_debug_info INTERFACE -g -gdwarf -gcodeview -gno-codeview-command-line)

# llvm-strip leaves every other section as LLD wrote it; binutils' strip rewrites
# the resource section of LLD's output.
find_program(QLK_LLVM_STRIP NAMES llvm-strip-${QLK_LLVM} REQUIRED)

function(qlk_ship_with_pdb target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "EXPORTS" "")
  set(unstripped ${CMAKE_BINARY_DIR}/unstripped)
  target_link_libraries(${target} PRIVATE qlk_shipped_debug_info)
  # The PDB keeps the linker's command line, and the linker runs in the build
  # tree: every path it is given is relative to that, so no build machine's
  # folder reaches the PDB. A .def among the sources would be named by its full
  # path, so a copy beside the build tree's objects is handed over instead.
  get_filename_component(def_name ${arg_EXPORTS} NAME)
  configure_file(${arg_EXPORTS} ${CMAKE_CURRENT_BINARY_DIR}/${def_name} COPYONLY)
  file(RELATIVE_PATH def_path ${CMAKE_BINARY_DIR} ${CMAKE_CURRENT_BINARY_DIR}/${def_name})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/${def_name})
  # LIBRARY_PATH would add its folders to that command line too.
  set_target_properties(${target} PROPERTIES CXX_LINKER_LAUNCHER "env;-u;LIBRARY_PATH")
  target_link_options(${target} PRIVATE
    -Wl,${def_path}
    # -pdbsourcepath makes the relative paths whole: below ".", as the
    # compiler's maps have the sources.
    -Wl,--pdb=bin/$<TARGET_FILE_BASE_NAME:${target}>.pdb
    -Wl,--Xlink=-pdbsourcepath:.
    # The DLL names its PDB without the build machine's folders, and the same
    # objects give the same DLL and PDB.
    -Wl,--Xlink=-pdbaltpath:%_PDB%
    -Wl,--Xlink=-brepro)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory ${unstripped}
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${target}> ${unstripped}/$<TARGET_FILE_NAME:${target}>
    COMMAND ${QLK_LLVM_STRIP} --strip-all $<TARGET_FILE:${target}>
    VERBATIM)
endfunction()

# The plugin DLL as it ships: linked by LLD with a PDB beside it, so that the
# crash loggers players run name the plugin's functions, then stripped of the
# DWARF sections that no Windows tool reads. The unstripped DLL from the same
# link stays in the build tree (unstripped/) for gdb and addr2line; it carries
# the same code at the same addresses and the same PDB signature.
#
# qlk_ship_with_pdb(<target>) sets this up for a SHARED target whose file lands
# in ${CMAKE_BINARY_DIR}/bin.

# Debian's mingw GCC is built with GNU ld as its default linker, and for
# -fuse-ld=lld it looks only for x86_64-w64-mingw32-ld.lld next to it; when that
# is missing it links with GNU ld without a word (which also accepts --pdb). A
# specs file that names the linker is the driver's own way to run LLD.
# LLD 16, not Debian's default LLD 14: that one writes the export table with
# ordinal base 0 and an unnamed empty entry at ordinal 0, a third export.
set(QLK_LLD_SPECS ${CMAKE_BINARY_DIR}/lld-linker.specs)
file(WRITE ${QLK_LLD_SPECS} "*linker:\nld.lld-16\n\n")
# The driver hands the LTO plugin's options to the linker unless told not to;
# LLD refuses them, and nothing here uses LTO.
set(QLK_LLD_LINK_OPTIONS -specs=${QLK_LLD_SPECS} -fno-use-linker-plugin)

# Fail at configure time, not with a DLL linked by the wrong linker.
set(probe_dir ${CMAKE_BINARY_DIR}/lld-probe)
file(WRITE ${probe_dir}/probe.cpp "int main() { return 0; }\n")
execute_process(
  COMMAND ${CMAKE_CXX_COMPILER} ${QLK_LLD_LINK_OPTIONS} -Wl,--version ${probe_dir}/probe.cpp -o ${probe_dir}/probe.exe
  OUTPUT_VARIABLE lld_version ERROR_VARIABLE lld_error RESULT_VARIABLE lld_result)
if(NOT lld_result EQUAL 0 OR NOT lld_version MATCHES "LLD")
  message(FATAL_ERROR "The plugin is linked with LLD, but ${CMAKE_CXX_COMPILER} does not run it "
    "(install Debian's lld-16: make deps):\n${lld_version}${lld_error}")
endif()

# llvm-strip leaves every other section as LLD wrote it; binutils' strip rewrites
# the resource section of LLD's output.
find_program(QLK_LLVM_STRIP NAMES llvm-strip-16 REQUIRED)

function(qlk_ship_with_pdb target)
  set(bin ${CMAKE_BINARY_DIR}/bin)
  set(unstripped ${CMAKE_BINARY_DIR}/unstripped)
  target_link_options(${target} PRIVATE ${QLK_LLD_LINK_OPTIONS}
    -Wl,--pdb=${bin}/$<TARGET_FILE_BASE_NAME:${target}>.pdb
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

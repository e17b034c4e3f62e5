# toml++ as the settings reader uses it, with the library's assumptions about
# its input taken out of its hands: whatever bytes a player's settings file
# holds, the reader ends in a table or a parse error, in every build.
#
# Two releases are patched, 3.3.0 (Debian 12) and 3.4.0 (Debian 13): 3.4.0 names
# its headers impl/*.hpp rather than impl/*.h and spells TOML_ASSUME in more
# ways; every fix below is made in either. Any other release is refused at
# configure time, since a fix that no longer applies must not pass unseen.
#
# - In toml++ 3.3.0 and 3.4.0 is_non_ascii_horizontal_whitespace() filters code
#   points through a bit mask and then a switch whose other cases are marked
#   unreachable; but the mask lets through U+00A1..U+0499, U+2F6F..U+3367 and
#   U+FB26..U+FEFE (less the three spaces it tests by name), so a settings file
#   with a letter such as "é" after a bare key reaches __builtin_unreachable().
#   None of those code points is whitespace, so the fix answers false there.
# - No TOML_UNREACHABLE is left, so that a place the library believes cannot be
#   reached gives a defined result if it is: where the parser can return one, a
#   parse error (the end of a multi-line string after a count of quotes its
#   loop cannot make, a value no case of parse_value_known_prefixes() returns);
#   in the formatters, which the plugin does not use, nothing is printed; a
#   node of no known type, which only a corrupted object could be, ends the
#   process in node::visit(), as there is no value to hand the visitor. The
#   macro itself is no longer defined, so a use a later version adds fails to
#   compile, and the copy is checked for any other way of saying it.
# - Under NDEBUG the library turns each of its assertions into
#   __builtin_assume(), which lets the optimiser drop whatever the condition
#   rules out. A file can break some of them (below), and the optimiser may
#   remove the very checks that would have refused it, so TOML_ASSUME gives the
#   compiler nothing. The copy is checked for any other assumption.
# - The assertions a file breaks, each taken out where the parser then goes on
#   to a parse error, so that a debug build and the native tests and fuzzers,
#   which keep the assertions live, stop on none of them:
#   "a=[}": parse_value() assumes it starts at no '}' (the caller for a key's
#   value checks this, the one for a list's element does not); it now refuses
#   it as the key's caller does. "[}T:": parse_key() assumes a key's first
#   character, which its own loop names when it is not one. "a=1979-05-27true":
#   parse_time() assumes a digit after the date's separator, which its first
#   digit check names when it is not one. "a=1979-05-27 0": parse_value(), after
#   a date, a space and a digit, scans on for a time assuming more follows; it
#   now scans nothing there, so the date stands alone and what follows is named.
#   "a=1980-05-" then 116 underscores then "27 0": parse_value() reads a value
#   ahead and steps back to its start, which the reader can do over its last
#   127 characters only; the look for a time after a date with a space reads on
#   past the date's own characters, so a date padded with underscores to 125
#   characters or more stepped back past what the reader holds, to a character
#   that is not the value's (step_back() asserts, and without the assertion the
#   error names the wrong place). A date holds no underscore, so the look is
#   made only after a date without one; the date's reader then names the first
#   underscore, as it does for a shorter date. The look then starts 10
#   characters in and stops at the 127th, as the first read does; the other
#   step back, over a string's opening quotes, goes two characters.
#
# qlk_patched_toml(<folder>) puts the patched copy at <folder>/toml++; a copy
# already there is rewritten only when its content would change. It reads the
# library from /usr/include/toml++, or from QLK_TOML_SOURCE when that is set.

# Replaces the one place of `old` in the text in `var`; a library whose text
# differs fails the configuration, so that no fix is silently lost.
function(qlk_toml_edit var file old new)
  string(FIND "${${var}}" "${old}" first)
  string(FIND "${${var}}" "${old}" last REVERSE)
  if(first EQUAL -1 OR NOT first EQUAL last)
    message(FATAL_ERROR "toml++ differs from ${qlk_toml_version}: ${file} does not hold this once, check the fix by hand:\n${old}")
  endif()
  string(REPLACE "${old}" "${new}" text "${${var}}")
  set(${var} "${text}" PARENT_SCOPE)
endfunction()

# The release of the library in `source`, as its version header gives it, into
# qlk_toml_version, and the suffix of its headers into qlk_toml_h; fails for a
# release other than those patched here.
function(qlk_toml_release source)
  set(version)
  foreach(suffix .h .hpp)
    if(EXISTS ${source}/impl/version${suffix})
      file(STRINGS ${source}/impl/version${suffix} defines REGEX "^#define TOML_LIB_(MAJOR|MINOR|PATCH) ")
      foreach(part MAJOR MINOR PATCH)
        string(REGEX MATCH "#define TOML_LIB_${part} ([0-9]+)" found "${defines}")
        list(APPEND version "${CMAKE_MATCH_1}")
      endforeach()
      list(JOIN version . version)
      set(qlk_toml_h ${suffix} PARENT_SCOPE)
      break()
    endif()
  endforeach()
  if(NOT version)
    message(FATAL_ERROR "toml++ in ${source} has no impl/version.h or impl/version.hpp: install Debian's libtomlplusplus-dev (make deps)")
  endif()
  if(NOT version MATCHES "^3\\.[34]\\.0$")
    message(FATAL_ERROR "toml++ ${version} in ${source} is not a release whose fixes this tree knows (3.3.0 or 3.4.0): "
      "check each fix of cmake/PatchedToml.cmake against it by hand and add the release there")
  endif()
  set(qlk_toml_version ${version} PARENT_SCOPE)
endfunction()

function(qlk_patched_toml folder)
  # Another copy of the library only where a test of these checks asks for one.
  if(DEFINED QLK_TOML_SOURCE)
    set(source ${QLK_TOML_SOURCE})
  else()
    set(source /usr/include/toml++)
  endif()
  qlk_toml_release(${source})
  set(h ${qlk_toml_h})
  set(target ${folder}/toml++)
  if(IS_SYMLINK ${target})
    file(REMOVE ${target})
  endif()
  set(patched impl/unicode_autogenerated${h} impl/preprocessor${h} impl/parser.inl impl/node${h}
    impl/formatter.inl impl/print_to_stream.inl impl/toml_formatter.inl)
  set(excluded)
  foreach(header ${patched})
    get_filename_component(name ${header} NAME)
    list(APPEND excluded PATTERN ${name} EXCLUDE)
    file(READ ${source}/${header} text_${header})
  endforeach()
  file(COPY ${source}/ DESTINATION ${target} ${excluded})

  set(header impl/unicode_autogenerated${h})
  string(REPLACE "default: TOML_UNREACHABLE;" "default: return false;" text "${text_${header}}")
  string(REPLACE "\n\t\tTOML_UNREACHABLE;\n\t}" "\n\t\treturn false;\n\t}" text "${text}")
  set(text_${header} "${text}")

  # Each release's way of choosing an assumption for the compiler at hand, and
  # the statement that does nothing a release falls back on.
  set(header impl/preprocessor${h})
  if(qlk_toml_version VERSION_EQUAL 3.3.0)
    set(assume_block
      "#ifdef _MSC_VER\n#define TOML_ASSUME(...) __assume(__VA_ARGS__)\n"
      "#elif TOML_ICC || TOML_CLANG || TOML_HAS_BUILTIN(__builtin_assume)\n#define TOML_ASSUME(...) __builtin_assume(__VA_ARGS__)\n"
      "#else\n#define TOML_ASSUME(...) static_assert(true)\n#endif\n")
    set(nothing "static_assert(true)")
  else()
    set(assume_block
      "#ifdef _MSC_VER\n#define TOML_ASSUME(expr) __assume(expr)\n"
      "#elif TOML_ICC || TOML_CLANG || TOML_HAS_BUILTIN(__builtin_assume)\n#define TOML_ASSUME(expr) __builtin_assume(expr)\n"
      "#elif TOML_HAS_CPP_ATTR(assume) >= 202207\n#define TOML_ASSUME(expr) [[assume(expr)]]\n"
      "#elif TOML_HAS_ATTR(__assume__)\n#define TOML_ASSUME(expr) __attribute__((__assume__(expr)))\n"
      "#else\n#define TOML_ASSUME(expr) static_cast<void>(0)\n#endif\n")
    set(nothing "static_cast<void>(0)")
  endif()
  list(JOIN assume_block "" assume_block)
  qlk_toml_edit(text_${header} ${header} "// TOML_ASSUME\n${assume_block}" "// TOML_ASSUME\n#define TOML_ASSUME(...) static_assert(true)\n")
  qlk_toml_edit(text_${header} ${header}
    "// TOML_UNREACHABLE\n#ifdef _MSC_VER\n#define TOML_UNREACHABLE __assume(0)\n#elif TOML_ICC || TOML_CLANG || TOML_GCC || TOML_HAS_BUILTIN(__builtin_unreachable)\n#define TOML_UNREACHABLE __builtin_unreachable()\n#else\n#define TOML_UNREACHABLE ${nothing}\n#endif\n"
    "")

  set(header impl/node${h})
  qlk_toml_edit(text_${header} ${header} "#include \"std_utility${h}\"\n" "#include \"std_utility${h}\"\n#include <cstdlib>\n")
  qlk_toml_edit(text_${header} ${header}
    "case node_type::none: TOML_UNREACHABLE;\n\t\t\t\tdefault: TOML_UNREACHABLE;"
    "case node_type::none: [[fallthrough]];\n\t\t\t\tdefault: std::abort();")

  foreach(header impl/formatter.inl impl/print_to_stream.inl)
    string(REPLACE "default: TOML_UNREACHABLE;" "default: break;" text_${header} "${text_${header}}")
  endforeach()
  set(header impl/toml_formatter.inl)
  qlk_toml_edit(text_${header} ${header}
    "case node_type::none: TOML_UNREACHABLE;\n\t\t\tdefault: TOML_UNREACHABLE;\n\t\t}\n\n\t\tTOML_UNREACHABLE;"
    "case node_type::none: [[fallthrough]];\n\t\t\tdefault: break;\n\t\t}\n\n\t\treturn 0u;")

  set(header impl/parser.inl)
  qlk_toml_edit(text_${header} ${header}
    "TOML_ASSERT_ASSUME(!is_value_terminator(*cp));\n\t\t\tpush_parse_scope(\"value\"sv);"
    "if (is_value_terminator(*cp))\n\t\t\t\tset_error_and_return_default(\"expected value, saw '\"sv, to_sv(*cp), \"'\"sv);\n\t\t\tpush_parse_scope(\"value\"sv);")
  qlk_toml_edit(text_${header} ${header}
    "TOML_ASSERT_ASSUME(is_bare_key_character(*cp) || is_string_delimiter(*cp));\n\t\t\tpush_parse_scope(\"key\"sv);"
    "push_parse_scope(\"key\"sv);")
  qlk_toml_edit(text_${header} ${header}
    "TOML_ASSERT_ASSUME(is_decimal_digit(*cp));\n\t\t\tpush_parse_scope(\"time\"sv);"
    "push_parse_scope(\"time\"sv);")
  qlk_toml_edit(text_${header} ${header}
    "if (is_eof())\n\t\t\t\t\t\treturn;\n\t\t\t\t\tTOML_ASSERT_ASSUME(!is_value_terminator(*cp));"
    "if (is_eof() || is_value_terminator(*cp))\n\t\t\t\t\t\treturn;")
  qlk_toml_edit(text_${header} ${header}
    "if (char_count == 10u\t\t\t\t\t\t\t\t\t //"
    "if (char_count == 10u && advance_count == char_count //")
  qlk_toml_edit(text_${header} ${header}
    "#define return_after_error(...)\t\tTOML_UNREACHABLE"
    "#define return_after_error(...)\t\treturn __VA_ARGS__")
  qlk_toml_edit(text_${header} ${header}
    "// skip the last '\"'\n\t\t\t\t\t\t\t\t\treturn str;\n\n\t\t\t\t\t\t\t\tdefault: TOML_UNREACHABLE;"
    "// skip the last '\"'\n\t\t\t\t\t\t\t\t\treturn str;\n\n\t\t\t\t\t\t\t\tdefault:\n\t\t\t\t\t\t\t\t\tset_error_and_return_default(\"expected at most five '\\\"' in a row in a multi-line string\"sv);")
  qlk_toml_edit(text_${header} ${header}
    "// skip the last '\n\t\t\t\t\t\t\t\treturn str;\n\n\t\t\t\t\t\t\tdefault: TOML_UNREACHABLE;"
    "// skip the last '\n\t\t\t\t\t\t\t\treturn str;\n\n\t\t\t\t\t\t\tdefault:\n\t\t\t\t\t\t\t\tset_error_and_return_default(\"expected at most five \\\"'\\\" in a row in a multi-line literal string\"sv);")
  qlk_toml_edit(text_${header} ${header}
    "\t\t\t\t\telse\n\t\t\t\t\t\treturn nullptr;\n\t\t\t\t}\n\t\t\t}\n\t\t\tTOML_UNREACHABLE;"
    "\t\t\t\t\telse\n\t\t\t\t\t\treturn nullptr;\n\t\t\t\t}\n\t\t\t}\n\t\t\tset_error_and_return_default(\"could not determine value type\"sv);")

  foreach(header ${patched})
    file(WRITE ${folder}/.toml-patch/${header} "${text_${header}}")
    file(COPY_FILE ${folder}/.toml-patch/${header} ${target}/${header} ONLY_IF_DIFFERENT)
  endforeach()

  # No other way of handing our compiler an assumption, or a place it may take
  # for unreachable, may be left in any file of the copy.
  file(GLOB_RECURSE headers ${target}/*)
  foreach(header ${headers})
    file(STRINGS ${header} assumed REGEX
      "__builtin_assume[ \t]*\\(|\\[\\[[ \t]*((gnu|clang)::)?assume|__assume__|define[ \t]+TOML_ASSUME|TOML_UNREACHABLE|__builtin_unreachable|__assume[ \t]*\\(|std::unreachable")
    list(REMOVE_ITEM assumed "#define TOML_ASSUME(...) static_assert(true)" "#undef TOML_UNREACHABLE")
    if(assumed)
      message(FATAL_ERROR "toml++ in ${source} differs from ${qlk_toml_version}: ${header} still hands the compiler an assumption or an unreachable place:\n${assumed}")
    endif()
  endforeach()
endfunction()

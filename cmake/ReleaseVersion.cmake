# The release's version is written once, in project() in the top CMakeLists.txt.
# Everything that shows it takes it from there: the version record (the host's
# packed form), the version resource (Explorer's Properties, Details), the log's
# first line through the record, and, through tools/version, the zip's name, the
# players' guide, the change log's check and the mod-page text.
#
# The record packs the version into 8, 8, 12 and 4 bits; a version that does not
# fit would reach the host as another version, so it stops the configure.
set(qlk_version_parts ${PROJECT_VERSION_MAJOR} ${PROJECT_VERSION_MINOR} ${PROJECT_VERSION_PATCH} ${PROJECT_VERSION_TWEAK})
list(LENGTH qlk_version_parts qlk_version_count)
# No leading zeros either: the record would unpack 0.03 as 0.3, and the log and
# the resource would say different things.
if(NOT qlk_version_count EQUAL 4 OR NOT PROJECT_VERSION MATCHES "^(0|[1-9][0-9]*)(\\.(0|[1-9][0-9]*))*$")
  message(FATAL_ERROR "The version in project() is ${PROJECT_VERSION}: give it four numbers without leading zeros, such as 0.3.0.0.")
endif()
set(qlk_version_limits 255 255 4095 15)
foreach(part limit IN ZIP_LISTS qlk_version_parts qlk_version_limits)
  if(part GREATER limit)
    message(FATAL_ERROR "The version in project() is ${PROJECT_VERSION}, but the host's packed form holds at most "
      "255.255.4095.15: ${part} does not fit.")
  endif()
endforeach()

configure_file(${CMAKE_CURRENT_LIST_DIR}/ReleaseVersion.h.in ${CMAKE_BINARY_DIR}/generated/ReleaseVersion.h @ONLY)
add_library(qlk_release_version INTERFACE)
target_include_directories(qlk_release_version INTERFACE ${CMAKE_BINARY_DIR}/generated)

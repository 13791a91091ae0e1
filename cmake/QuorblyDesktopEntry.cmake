# Runs at install time (see app/CMakeLists.txt): writes the application's menu entry, whose Exec
# names the installed binary by its full path, so it is made once the prefix is known.
# In: QUORBLY_DESKTOP_TEMPLATE, QUORBLY_BUNDLE_NAME, QUORBLY_BUNDLE_IDENTIFIER.
get_filename_component(prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
set(executable "${prefix}/bin/quorbly")
if(executable MATCHES "[\n\r\t]")
  message(FATAL_ERROR "A desktop entry cannot start ${executable}")
endif()
# Quoted as desktop entries require: inside double quotes " ` $ and \ take a backslash, "%" is
# doubled (field codes), then every backslash is doubled again for the string value. The launch at
# login entry is written by the same rules (platform/core/autostart_entry.cpp).
string(REPLACE "\\" "\\\\" quoted "${executable}")
string(REPLACE "\"" "\\\"" quoted "${quoted}")
string(REPLACE "`" "\\`" quoted "${quoted}")
string(REPLACE "$" "\\$" quoted "${quoted}")
string(REPLACE "%" "%%" quoted "${quoted}")
string(REPLACE "\\" "\\\\" quoted "${quoted}")
set(QUORBLY_DESKTOP_EXEC "\"${quoted}\"")

set(entry "$ENV{DESTDIR}${prefix}/share/applications/${QUORBLY_BUNDLE_IDENTIFIER}.desktop")
message(STATUS "Installing: ${entry}")
configure_file("${QUORBLY_DESKTOP_TEMPLATE}" "${entry}" @ONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${entry}")

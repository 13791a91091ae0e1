# Precompiled headers for the heavy third-party headers (the standard library's, Google Test's,
# JSON's, Qt's). One target precompiles them with the same flags as the targets that reuse the
# result, so that they are parsed once per build instead of once per file. Configure with
# -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON to build without them.
#
# GCC takes a precompiled header only where the code generation options match and every macro
# defined when it was made is defined alike (a user may define more, if the headers do not read
# them); elsewhere it parses the headers as usual and warns (-Winvalid-pch, which CMake passes to
# the users; it stays a warning under QUORBLY_WERROR, since it says nothing about our code). So a
# host has the fewest macros of its users, and a library whose flags differ (-pthread defines
# _REENTRANT) precompiles its own (quorbly_own_pch). The headers are system headers: they add or
# hide no warning of our own code.

# The standard headers most of our files include.
set(QUORBLY_PCH_STANDARD_HEADERS
  <algorithm> <atomic> <chrono> <cstdint> <filesystem> <fstream> <functional> <map> <memory>
  <mutex> <optional> <string> <string_view> <thread> <utility> <vector>)

# quorbly_pch_host(NAME HEADERS ... LIBS ...): a target that only precompiles HEADERS, compiled as
# our own code is and with the usage requirements of LIBS, for others to reuse (quorbly_reuse_pch).
function(quorbly_pch_host name)
  cmake_parse_arguments(ARG "" "" "HEADERS;LIBS" ${ARGN})
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${name}.cpp)
  file(CONFIGURE OUTPUT ${source}
    CONTENT "// Compiled only for the precompiled headers it carries.\n")
  add_library(${name} OBJECT ${source})
  target_compile_options(${name} PRIVATE ${QUORBLY_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_precompile_headers(${name} PRIVATE ${ARG_HEADERS})
endfunction()

# quorbly_reuse_pch(TARGET HOST): TARGET's files start from HOST's precompiled headers.
function(quorbly_reuse_pch name host)
  if(NOT CMAKE_DISABLE_PRECOMPILE_HEADERS)
    target_precompile_headers(${name} REUSE_FROM ${host})
    target_compile_options(${name} PRIVATE -Wno-error=invalid-pch)
  endif()
endfunction()

# quorbly_own_pch(TARGET [QT]): TARGET precompiles the headers the libraries share (with QT, also
# the Qt Widgets ones) with flags of its own.
function(quorbly_own_pch name)
  cmake_parse_arguments(ARG "QT" "" "" ${ARGN})
  set(headers ${QUORBLY_PCH_LIBRARY_HEADERS})
  if(ARG_QT)
    list(APPEND headers ${QUORBLY_PCH_QT_HEADERS})
  endif()
  target_precompile_headers(${name} PRIVATE ${headers})
  target_compile_options(${name} PRIVATE -Wno-error=invalid-pch)
endfunction()

# The libraries' hosts: one for those without Qt, one for those with Qt Widgets.
set(QUORBLY_PCH_LIBRARY_HEADERS ${QUORBLY_PCH_STANDARD_HEADERS} <nlohmann/json.hpp>)
set(QUORBLY_PCH_QT_HEADERS <QApplication> <QImage> <QPainter> <QPointer> <QScreen> <QTimer>
  <QWidget> <QWindow>)
quorbly_pch_host(quorbly_pch HEADERS ${QUORBLY_PCH_LIBRARY_HEADERS}
  LIBS nlohmann_json::nlohmann_json)
quorbly_pch_host(quorbly_qt_pch HEADERS ${QUORBLY_PCH_LIBRARY_HEADERS} ${QUORBLY_PCH_QT_HEADERS}
  LIBS nlohmann_json::nlohmann_json Qt6::Widgets)

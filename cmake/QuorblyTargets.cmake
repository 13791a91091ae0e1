# Helpers shared by every folder's CMakeLists.txt.
#
# Each library sees only the headers of its own folder and of the libraries it links: the headers
# of its folder (not of its subfolders, which are libraries of their own) are linked under
# build/include/<target>/<folder>/, and that root is what it passes on to whoever links it. An
# include of a folder the target does not link fails to compile.

# quorbly_expose_folder(TARGET DIR): makes DIR's headers reachable as "<path from the top>/x.h" for
# TARGET and for whatever links it.
function(quorbly_expose_folder name dir)
  file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${dir})
  set(root ${PROJECT_BINARY_DIR}/include/${name})
  file(MAKE_DIRECTORY ${root}/${relative})
  file(GLOB headers CONFIGURE_DEPENDS ${dir}/*.h)
  foreach(header ${headers})
    get_filename_component(file_name ${header} NAME)
    file(CREATE_LINK ${header} ${root}/${relative}/${file_name} SYMBOLIC)
  endforeach()
  get_target_property(type ${name} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${name} INTERFACE ${root})
  else()
    target_include_directories(${name} PUBLIC ${root})
  endif()
endfunction()

# quorbly_library(NAME DIR [LIBS ...] [PRIVATE_LIBS ...] [EXCLUDE file ...]): a static library made
# of every .cpp in a folder but the EXCLUDE ones. LIBS are the libraries its headers need (passed
# on); PRIVATE_LIBS those only its sources need. A folder that holds only headers makes an
# interface library.
function(quorbly_library name dir)
  cmake_parse_arguments(ARG "" "" "LIBS;PRIVATE_LIBS;EXCLUDE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  foreach(excluded ${ARG_EXCLUDE})
    list(REMOVE_ITEM sources ${dir}/${excluded})
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_compile_options(${name} PRIVATE ${QUORBLY_WARNINGS})
    target_link_libraries(${name} PUBLIC ${ARG_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${ARG_LIBS} ${ARG_PRIVATE_LIBS})
  endif()
  quorbly_expose_folder(${name} ${dir})
endfunction()

# quorbly_executable(NAME SOURCES ... [LIBS ...]): a program of our own with our warnings.
function(quorbly_executable name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${QUORBLY_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  # Only the shared libraries a program really calls are loaded when it starts. Debian's GCC
  # links that way by default, except with the sanitizers, where a test of one model would
  # otherwise load FFmpeg, Qt and the rest at every start.
  target_link_options(${name} PRIVATE LINKER:--as-needed)
endfunction()

# Adds every CMakeLists.txt found one level below `dir` (folders are independent of each other).
function(quorbly_add_subfolders dir)
  file(GLOB lists CONFIGURE_DEPENDS ${dir}/*/CMakeLists.txt)
  list(SORT lists)
  foreach(list_file ${lists})
    get_filename_component(sub ${list_file} DIRECTORY)
    add_subdirectory(${sub})
  endforeach()
endfunction()

# quorbly_loads_module(TARGET MODULE...): a program that loads the MODULEs with dlopen
# (platform/core/loadable_module.h). Modules take the platform core from the program, so the whole
# core is linked in and its symbols, and only those, are exported to them.
function(quorbly_loads_module name)
  target_link_libraries(${name} PRIVATE -Wl,--whole-archive platform_core -Wl,--no-whole-archive)
  target_link_options(${name} PRIVATE
    LINKER:--dynamic-list=${PROJECT_SOURCE_DIR}/cmake/platform_core.exports)
  add_dependencies(${name} ${ARGN})
endfunction()

# quorbly_module(NAME LIBRARY ENTRY [LIBS ...]): a module of the application (libNAME.so, loaded
# with dlopen, see quorbly_loads_module) made of the ENTRY file and the static LIBRARY, with the
# outside libraries LIBS. It takes the platform core from the program that loads it, so it links
# the library's archive but not the core. Built beside the application, where the application
# looks first, and installed in lib/quorbly.
function(quorbly_module name library entry)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  set_target_properties(${library} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  add_library(${name} MODULE ${entry})
  target_compile_options(${name} PRIVATE ${QUORBLY_WARNINGS})
  target_include_directories(${name} PRIVATE
    $<TARGET_PROPERTY:${library},INTERFACE_INCLUDE_DIRECTORIES>
    $<TARGET_PROPERTY:platform_core,INTERFACE_INCLUDE_DIRECTORIES>)
  target_link_libraries(${name} PRIVATE $<TARGET_FILE:${library}> ${ARG_LIBS})
  add_dependencies(${name} ${library})
  set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/app)
  install(TARGETS ${name} LIBRARY DESTINATION lib/quorbly)
endfunction()

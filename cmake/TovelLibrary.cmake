# How every library of the tree is made, installed and exported.
#
#   tovel_add_library(NAME
#     [OUTPUT_NAME file-name]          the file's name (default NAME)
#     [EXPORT_NAME name]               the name under Tovel:: in the package
#     [VERSION x.y.z]                  the file's version; SONAME .so.x (default 1.0.0)
#     [PACKAGE Package]                the export set it joins (default TovelPlatform)
#     [EXPORT_DEFINE MACRO]            defined while the library itself is compiled
#     [VERSION_SCRIPT file]            exports what the script names, in place of
#                                      hidden visibility and export macros
#     [SOURCES file...]                default: every src/*.cpp
#     [PUBLIC lib...] [PRIVATE lib...])
#
# Each library is one shared library with its public headers in include/
# (installed as they stand under the include folder), its private headers in
# src/, C++20 required of whoever builds against it, hidden visibility (what
# the export macros mark is its interface) or a version script, no undefined
# symbols, and an
# install RPATH of $ORIGIN: the kits find the platform libraries installed
# beside them.
include_guard(GLOBAL)
include(GNUInstallDirs)

# The version script of the platform libraries, which have no export macros.
set(TOVEL_PLATFORM_EXPORTS ${CMAKE_CURRENT_LIST_DIR}/platform-exports.map)

function(tovel_add_library name)
  cmake_parse_arguments(PARSE_ARGV 1 LIB "" "OUTPUT_NAME;EXPORT_NAME;VERSION;PACKAGE;EXPORT_DEFINE;VERSION_SCRIPT"
    "SOURCES;PUBLIC;PRIVATE")
  if(NOT LIB_SOURCES)
    file(GLOB LIB_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  endif()
  if(NOT LIB_VERSION)
    set(LIB_VERSION 1.0.0)
  endif()
  if(NOT LIB_PACKAGE)
    set(LIB_PACKAGE TovelPlatform)
  endif()
  if(NOT LIB_EXPORT_NAME)
    set(LIB_EXPORT_NAME ${name})
  endif()
  string(REGEX MATCH "^[0-9]+" soversion ${LIB_VERSION})

  add_library(${name} SHARED ${LIB_SOURCES})
  add_library(Tovel::${LIB_EXPORT_NAME} ALIAS ${name})
  set_target_properties(${name} PROPERTIES
    EXPORT_NAME ${LIB_EXPORT_NAME}
    VERSION ${LIB_VERSION} SOVERSION ${soversion}
    INSTALL_RPATH "$ORIGIN")
  if(LIB_VERSION_SCRIPT)
    target_link_options(${name} PRIVATE -Wl,--version-script=${LIB_VERSION_SCRIPT})
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${LIB_VERSION_SCRIPT})
  else()
    set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  endif()
  if(LIB_OUTPUT_NAME)
    set_target_properties(${name} PROPERTIES OUTPUT_NAME ${LIB_OUTPUT_NAME})
  endif()
  if(LIB_EXPORT_DEFINE)
    target_compile_definitions(${name} PRIVATE ${LIB_EXPORT_DEFINE})
  endif()
  target_compile_features(${name} PUBLIC cxx_std_20)
  target_include_directories(${name}
    PUBLIC $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include> $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>
    PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${LIB_PUBLIC} PRIVATE ${LIB_PRIVATE})
  target_link_options(${name} PRIVATE -Wl,--no-undefined)

  install(TARGETS ${name} EXPORT ${LIB_PACKAGE}Targets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development)
  install(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
    COMPONENT development)
  set_property(GLOBAL APPEND PROPERTY TOVEL_PUBLIC_HEADER_DIRS ${CMAKE_CURRENT_SOURCE_DIR}/include)

  # The package (TovelPackages.cmake) takes the version of its kit's library.
  set_property(GLOBAL APPEND PROPERTY TOVEL_PACKAGES ${LIB_PACKAGE})
  if(NOT LIB_PACKAGE STREQUAL "TovelPlatform")
    set_property(GLOBAL PROPERTY TOVEL_PACKAGE_VERSION_${LIB_PACKAGE} ${LIB_VERSION})
  endif()
  tovel_pkg_config(${name} ${LIB_VERSION} "${LIB_PUBLIC}")
endfunction()

# A pkg-config file for the library, named as its file is (libNAME.so:
# NAME.pc), requiring the pkg-config files of the tree's libraries that it
# links publicly. Its prefix is found from where the file lies, so the
# installed tree may be moved (or installed with `cmake --install --prefix`).
function(tovel_pkg_config name version public_links)
  get_target_property(file_name ${name} OUTPUT_NAME)
  if(NOT file_name)
    set(file_name ${name})
  endif()
  set(requires "")
  foreach(link IN LISTS public_links)
    if(TARGET ${link})
      get_target_property(imported ${link} IMPORTED)
      if(imported)
        continue()
      endif()
      get_target_property(link_file ${link} OUTPUT_NAME)
      if(NOT link_file)
        set(link_file ${link})
      endif()
      list(APPEND requires ${link_file})
    endif()
  endforeach()
  list(JOIN requires " " requires)
  tovel_install_pkg_config(${file_name} "libdir=\${prefix}/${CMAKE_INSTALL_LIBDIR}
includedir=\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}

Name: ${file_name}
Description: ${file_name} of the Tovel kits
Version: ${version}
Requires: ${requires}
Libs: -L\${libdir} -l${file_name}
Cflags: -I\${includedir}
")
endfunction()

# Writes and installs NAME.pc: a `prefix` line found from where the file lies,
# then BODY.
function(tovel_install_pkg_config name body)
  set(pkgconfig_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
  file(RELATIVE_PATH to_prefix /prefix/${pkgconfig_dir} /prefix)
  string(REGEX REPLACE "/$" "" to_prefix ${to_prefix})
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/pkgconfig/${name}.pc
    CONTENT "prefix=\${pcfiledir}/${to_prefix}\n${body}")
  install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/${name}.pc DESTINATION ${pkgconfig_dir}
    COMPONENT development)
endfunction()

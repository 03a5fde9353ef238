# The CMake packages of the installed tree: TovelPlatform (the platform
# libraries, which every kit needs) and one per kit, each with its targets
# under Tovel:: and a version file that accepts any request of the same major
# version.
include_guard(GLOBAL)
include(CMakePackageConfigHelpers)

set(TOVEL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake)

get_property(tovel_packages GLOBAL PROPERTY TOVEL_PACKAGES)
list(REMOVE_DUPLICATES tovel_packages)
foreach(package IN LISTS tovel_packages)
  get_property(version GLOBAL PROPERTY TOVEL_PACKAGE_VERSION_${package})
  if(NOT version)
    set(version 1.0.0)
  endif()
  if(package STREQUAL "TovelPlatform")
    set(TOVEL_PACKAGE_DEPENDENCIES "find_dependency(Threads)")
  elseif(package STREQUAL "Lumenwidget")
    # A program, which needs nothing of whoever finds it.
    set(TOVEL_PACKAGE_DEPENDENCIES "")
  else()
    # The platform package is installed beside this one.
    set(TOVEL_PACKAGE_DEPENDENCIES
      "find_dependency(TovelPlatform 1 CONFIG PATHS \"\${CMAKE_CURRENT_LIST_DIR}/..\" NO_DEFAULT_PATH)")
  endif()
  set(TOVEL_PACKAGE_NAME ${package})
  configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/TovelPackageConfig.cmake.in
    ${PROJECT_BINARY_DIR}/cmake/${package}Config.cmake
    INSTALL_DESTINATION ${TOVEL_CMAKE_DIR}/${package})
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/cmake/${package}ConfigVersion.cmake
    VERSION ${version} COMPATIBILITY SameMajorVersion)
  install(EXPORT ${package}Targets NAMESPACE Tovel:: DESTINATION ${TOVEL_CMAKE_DIR}/${package}
    COMPONENT development)
  install(FILES ${PROJECT_BINARY_DIR}/cmake/${package}Config.cmake
    ${PROJECT_BINARY_DIR}/cmake/${package}ConfigVersion.cmake
    DESTINATION ${TOVEL_CMAKE_DIR}/${package} COMPONENT development)
endforeach()

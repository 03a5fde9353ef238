# Every public header must compile on its own, without a warning, in a game
# built with -Wall -Wextra -Wpedantic -Werror, by g++ and by clang++: one
# test per header (PublicHeader.<path>), which compiles a file that includes
# only that header, with only the public include folders of the tree.
include_guard(GLOBAL)

find_program(TOVEL_CHECK_GXX NAMES g++ REQUIRED)
find_program(TOVEL_CHECK_CLANGXX NAMES clang++ REQUIRED)

get_property(tovel_header_dirs GLOBAL PROPERTY TOVEL_PUBLIC_HEADER_DIRS)
list(REMOVE_DUPLICATES tovel_header_dirs)
set(tovel_header_includes "")
foreach(dir IN LISTS tovel_header_dirs)
  list(APPEND tovel_header_includes -I${dir})
endforeach()

foreach(dir IN LISTS tovel_header_dirs)
  file(GLOB_RECURSE headers RELATIVE ${dir} ${dir}/*.h)
  foreach(header IN LISTS headers)
    set(source ${PROJECT_BINARY_DIR}/header-check/${header}.cpp)
    file(CONFIGURE OUTPUT ${source} CONTENT "#include <${header}>\n")
    add_test(NAME PublicHeader.${header}
      COMMAND ${CMAKE_COMMAND} -DSOURCE=${source} "-DINCLUDES=${tovel_header_includes}"
        "-DCOMPILERS=${TOVEL_CHECK_GXX};${TOVEL_CHECK_CLANGXX}"
        -P ${CMAKE_CURRENT_LIST_DIR}/check_header.cmake)
    set_tests_properties(PublicHeader.${header} PROPERTIES TIMEOUT 120)
  endforeach()
endforeach()

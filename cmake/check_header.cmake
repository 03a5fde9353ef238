# cmake -DSOURCE=file.cpp -DINCLUDES="-I...;..." -DCOMPILERS="g++;clang++" -P check_header.cmake
# Compiles SOURCE (syntax and warnings only) with each compiler as a game
# would build it, and fails at the first warning.
foreach(compiler IN LISTS COMPILERS)
  execute_process(
    COMMAND ${compiler} -std=c++20 -Wall -Wextra -Wpedantic -Werror -fsyntax-only ${INCLUDES} ${SOURCE}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${compiler} rejects ${SOURCE}:\n${output}")
  endif()
endforeach()

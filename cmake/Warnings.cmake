# gorix_warnings(TARGET...): the warnings every C and C++ target of the project is built with.
function(gorix_warnings)
  foreach(target ${ARGN})
    target_compile_options(${target} PRIVATE -Wall -Wextra)
  endforeach()
endfunction()

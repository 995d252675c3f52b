# Warnings are errors for every target of the project.
add_compile_options(
  -Wall -Wextra -Wpedantic -Wformat=2 -Werror=format -Wshadow -Wnon-virtual-dtor
  -Wcast-align -Wunused -Woverloaded-virtual -Wimplicit-fallthrough
  -Werror)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-Wduplicated-cond -Wlogical-op)
endif()

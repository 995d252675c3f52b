# GCC's flow analysis gives false -Wmaybe-uninitialized reports inside the standard library
# when sanitizer instrumentation is on; the plain build keeps the warning.
if(NOT VEXMORA_SANITIZE STREQUAL "" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-Wno-maybe-uninitialized)
endif()

if(VEXMORA_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(VEXMORA_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT VEXMORA_SANITIZE STREQUAL "")
  message(FATAL_ERROR "VEXMORA_SANITIZE must be empty, 'address' or 'thread'")
endif()

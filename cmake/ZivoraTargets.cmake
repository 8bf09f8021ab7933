# Shared settings for our own targets: warnings are errors in our code only.
function(zivora_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror)
endfunction()

# Collects the sources of one or more folders (recursively), so that adding a file
# needs no edit here.
function(zivora_collect_sources out)
  set(all)
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
      "${dir}/*.cpp" "${dir}/*.h" "${dir}/*.qrc")
    list(APPEND all ${found})
  endforeach()
  if(NOT all)
    # A layer that later work fills in still needs one translation unit.
    set(placeholder "${CMAKE_CURRENT_BINARY_DIR}/zivora_empty_${out}.cpp")
    if(NOT EXISTS "${placeholder}")
      file(WRITE "${placeholder}" "namespace zivora {}\n")
    endif()
    set(all "${placeholder}")
  endif()
  set(${out} ${all} PARENT_SCOPE)
endfunction()

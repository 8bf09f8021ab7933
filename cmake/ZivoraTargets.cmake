# Shared settings for our own targets: warnings are errors in our code only, and only
# when ZIVORA_WERROR is on.
# C and C++ only: the same options must not reach the resource compiler on Windows.
function(zivora_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE "$<$<COMPILE_LANGUAGE:CXX,C>:/W4>")
    if(ZIVORA_WERROR)
      target_compile_options(${target} PRIVATE "$<$<COMPILE_LANGUAGE:CXX,C>:/WX>")
    endif()
  else()
    target_compile_options(${target} PRIVATE "$<$<COMPILE_LANGUAGE:CXX,C>:-Wall;-Wextra;-Wpedantic>")
    if(ZIVORA_WERROR)
      target_compile_options(${target} PRIVATE "$<$<COMPILE_LANGUAGE:CXX,C>:-Werror>")
      # mingw's GCC 12 at -O3 reports std::optional members moved inside std::sort
      # as maybe uninitialized (a known false alarm the Linux build does not show):
      # still printed, no longer fatal, for the Windows build only.
      if(MINGW AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(${target} PRIVATE
          "$<$<COMPILE_LANGUAGE:CXX,C>:-Wno-error=maybe-uninitialized>")
      endif()
    endif()
  endif()
endfunction()

if(MSVC)
  # Sources are UTF-8 (the French texts); MSVC would read them in the ANSI code page.
  # Qt 6 also needs the true __cplusplus and standard conformance.
  add_compile_options("$<$<COMPILE_LANGUAGE:CXX,C>:/utf-8;/permissive-;/Zc:__cplusplus>")
endif()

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

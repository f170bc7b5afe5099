# Compiler settings for the project's own targets. Third-party headers come in as
# system includes through their imported targets, so -Werror only judges our code.
if(CORVANTA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# The fuzz build (clang, `scripts/dev fuzz`): every file with AddressSanitizer and the
# fuzzer's coverage, and UndefinedBehaviorSanitizer too except in files that hold
# coroutines, where clang 14 fails when it combines that with the coverage ("Cannot
# represent a difference across sections").
if(CORVANTA_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "CORVANTA_FUZZ needs clang (scripts/dev fuzz uses clang++-14)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address -fno-omit-frame-pointer -gline-tables-only)
  add_link_options(-fsanitize=address,undefined)
endif()

function(_corvanta_fuzz_sanitize target)
  get_target_property(sources ${target} SOURCES)
  foreach(source IN LISTS sources)
    if(NOT IS_ABSOLUTE ${source})
      set(source ${CMAKE_CURRENT_SOURCE_DIR}/${source})
    endif()
    if(NOT source MATCHES "\\.cpp$" OR NOT EXISTS ${source})
      continue()
    endif()
    file(STRINGS ${source} coroutine REGEX "co_await|co_return|co_yield|QCoro::Task" LIMIT_COUNT 1)
    if(coroutine)
      set_property(GLOBAL APPEND PROPERTY CORVANTA_FUZZ_COROUTINE_FILES ${source})
    else()
      set_property(SOURCE ${source} APPEND PROPERTY COMPILE_OPTIONS -fsanitize=undefined -fno-sanitize-recover=undefined)
    endif()
  endforeach()
endfunction()

function(corvanta_target_settings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  target_compile_definitions(${target} PRIVATE QT_NO_NARROWING_CONVERSIONS_IN_CONNECT)
  if(CORVANTA_FUZZ)
    _corvanta_fuzz_sanitize(${target})
  endif()
endfunction()

# corvanta_library(name SOURCES ... LINKS ...): one library per subsystem folder.
# LINKS are public: a subsystem's headers may expose what it links.
function(corvanta_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_LINKS})
  corvanta_target_settings(${name})
endfunction()

# corvanta_test(name SOURCES ... LINKS ... [LABELS ...]): one QTest executable registered with CTest.
# Tests labelled "display" run under Xvfb (scripts/dev test provides DISPLAY); the rest run offscreen.
function(corvanta_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LINKS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test corvanta_test_support ${ARG_LINKS})
  # A test that reaches a web page through the web engine module opens the module
  # where the build makes it (unless the test holds the module's parts itself).
  if(TARGET corvanta_webengine_folder)
    target_link_libraries(${name} PRIVATE corvanta_webengine_folder)
    add_dependencies(${name} corvanta_webengine)
  endif()
  if(CORVANTA_SANITIZE)
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/sanitizer/KeepGLDriver.cpp)
    target_compile_definitions(${name} PRIVATE
      CORVANTA_GL_DRIVER="/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/dri/swrast_dri.so")
    target_link_libraries(${name} PRIVATE ${CMAKE_DL_LIBS})
  endif()
  corvanta_target_settings(${name})
  add_test(NAME ${name} COMMAND ${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  if(ARG_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
  if("display" IN_LIST ARG_LABELS)
    # One display test at a time: they share one X screen, where windows of another
    # test would cover a real-screen grab or take the keyboard focus away.
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=xcb" RESOURCE_LOCK xscreen)
  endif()
endfunction()

# corvanta_test_folder(LINKS ...): every tst_*.cpp of the calling folder becomes one
# test. A file named tst_*_xvfb.cpp needs a real display and gets the "display" label;
# one that uses Qt WebEngine gets the "webengine" label, one that writes pictures when
# CORVANTA_SCREENSHOT_DIR is set the "screenshot" label.
# Extra sources shared by the folder's tests can be given with SOURCES.
function(corvanta_test_folder)
  cmake_parse_arguments(ARG "" "" "LINKS;SOURCES" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp)
  foreach(file ${tests})
    get_filename_component(name ${file} NAME_WE)
    get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
    set(labels ${folder})
    if(name MATCHES "_xvfb$")
      list(APPEND labels display)
    endif()
    # Qt WebEngine (Chromium) does not run clean under AddressSanitizer; the
    # sanitizer run of scripts/dev leaves these tests to the normal run.
    file(STRINGS ${file} uses_webengine REGEX "WebEngine|WebProfile|WebBrowser" LIMIT_COUNT 1)
    if(uses_webengine)
      list(APPEND labels webengine)
    endif()
    # Tests that write pictures for `scripts/dev screenshot`.
    file(STRINGS ${file} writes_pictures REGEX "CORVANTA_SCREENSHOT_DIR" LIMIT_COUNT 1)
    if(writes_pictures)
      list(APPEND labels screenshot)
    endif()
    corvanta_test(${folder}_${name} SOURCES ${file} ${ARG_SOURCES} LINKS ${ARG_LINKS} LABELS ${labels})
  endforeach()
endfunction()

# Floors: corvanta_forbid_links(target item...) records what `target` must never
# link, directly or through anything it links (private links included);
# corvanta_check_floors() fails the configuration on a breach. The root CMakeLists
# calls it once every library exists.
function(corvanta_forbid_links target)
  set_property(TARGET ${target} APPEND PROPERTY CORVANTA_FORBIDDEN_LINKS ${ARGN})
  set_property(GLOBAL APPEND PROPERTY CORVANTA_FLOOR_TARGETS ${target})
endfunction()

# The link item a generator expression names: $<LINK_ONLY:x>, $<TARGET_NAME_IF_EXISTS:x>
# and $<$<condition>:x> count as x (a condition may hold); anything else is no target.
function(_corvanta_link_item item out)
  set(result "${item}")
  while(result MATCHES "^\\$<")
    if(result MATCHES "^\\$<(LINK_ONLY|TARGET_NAME_IF_EXISTS):(.+)>$")
      set(result "${CMAKE_MATCH_2}")
    elseif(result MATCHES "^\\$<\\$<[^>]*>:(.+)>$")
      set(result "${CMAKE_MATCH_1}")
    else()
      set(result "")
    endif()
  endwhile()
  if(result MATCHES "^::@")
    set(result "") # a directory marker that CMake records between link items
  endif()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

# Everything `target` links, transitively, as the names its link lists use.
function(corvanta_link_closure target out)
  set(seen "")
  set(pending ${target})
  while(pending)
    list(POP_FRONT pending current)
    if(NOT TARGET ${current})
      continue()
    endif()
    get_target_property(aliased ${current} ALIASED_TARGET)
    if(aliased)
      list(APPEND pending ${aliased})
      continue()
    endif()
    set(items "")
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(values ${current} ${property})
      if(values)
        list(APPEND items ${values})
      endif()
    endforeach()
    foreach(raw IN LISTS items)
      _corvanta_link_item("${raw}" item)
      if(item AND NOT item IN_LIST seen)
        list(APPEND seen ${item})
        list(APPEND pending ${item})
      endif()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

function(corvanta_check_floors)
  get_property(targets GLOBAL PROPERTY CORVANTA_FLOOR_TARGETS)
  list(REMOVE_DUPLICATES targets)
  set(breaches "")
  foreach(target IN LISTS targets)
    get_target_property(forbidden ${target} CORVANTA_FORBIDDEN_LINKS)
    corvanta_link_closure(${target} closure)
    foreach(item IN LISTS forbidden)
      if(item IN_LIST closure)
        list(APPEND breaches "${target} links ${item}")
      endif()
    endforeach()
  endforeach()
  if(breaches)
    list(JOIN breaches "\n  " text)
    message(FATAL_ERROR "A library links what lies above its floor:\n  ${text}")
  endif()
endfunction()

# brennix_add_library(<target> ALIAS <alias> [LIBS <public libs...>] [PRIVATE_LIBS <libs...>]
#   [TEST_LIBS <libs...>] [LABELS <labels of every test...>]
#   [THREADED_TESTS <test names...>] [DEVICE_TESTS <test names...>])
# A library folder laid out as include/, src/ and tests/: every src/*.cpp is built
# into the library, every tests/*Tests.cpp is one Qt Test executable, and
# tests/support/*.cpp is a helper library those tests share. Several people can
# add files to one library without editing this file.
# Tests named (without the target prefix) in THREADED_TESTS are also labelled
# "threaded" (ThreadSanitizer's default set); those in DEVICE_TESTS "threaded" and
# "media-devices" (both sanitizer stages of scripts/test.sh). A name with no test
# file stops the configure, so a renamed test cannot leave its sanitizer stage.
function(brennix_add_library target)
  cmake_parse_arguments(L "" "ALIAS" "LIBS;PRIVATE_LIBS;TEST_LIBS;LABELS;THREADED_TESTS;DEVICE_TESTS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/src/*.h)
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/include/*.h)
  add_library(${target} SHARED ${sources} ${headers})
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC ${L_LIBS} PRIVATE ${L_PRIVATE_LIBS})
  if(L_ALIAS)
    add_library(${L_ALIAS} ALIAS ${target})
  endif()

  file(GLOB support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/support/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/tests/support/*.h)
  set(support_target)
  if(support)
    set(support_target ${target}_test_support)
    add_library(${support_target} STATIC ${support})
    target_include_directories(${support_target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/tests/support)
    target_link_libraries(${support_target} PUBLIC ${target} Qt6::Test ${L_TEST_LIBS})
  endif()
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*Tests.cpp)
  set(test_names)
  foreach(test_source IN LISTS tests)
    get_filename_component(test_name ${test_source} NAME_WE)
    list(APPEND test_names ${test_name})
    set(labels ${L_LABELS})
    if(test_name IN_LIST L_DEVICE_TESTS)
      list(APPEND labels threaded media-devices)
    elseif(test_name IN_LIST L_THREADED_TESTS)
      list(APPEND labels threaded)
    endif()
    brennix_add_test(NAME ${target}_${test_name} SOURCES ${test_source}
      LIBS ${target} ${support_target} ${L_TEST_LIBS} LABELS "${labels}")
  endforeach()
  foreach(test_name IN LISTS L_THREADED_TESTS L_DEVICE_TESTS)
    if(NOT test_name IN_LIST test_names)
      message(FATAL_ERROR "${target}: no test ${test_name} (tests/${test_name}.cpp)")
    endif()
  endforeach()
endfunction()

# brennix_add_test(NAME <name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>] [TIMEOUT <s>])
# One Qt Test executable registered with CTest, run headless, its local-network search on loopback.
function(brennix_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE Qt6::Test ${T_LIBS})
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES
    TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;BRENNIX_TEST_TOOLS_DIR=${CMAKE_BINARY_DIR}/bin;BRENNIX_SOURCE_DIR=${CMAKE_SOURCE_DIR};BRENNIX_LOCAL_SEARCH=loopback"
    LABELS "${T_LABELS}")
endfunction()

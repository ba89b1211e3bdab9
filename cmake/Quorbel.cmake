# Shared build rules: every layer is a static library made from the sources of its folder, so a
# new unit needs no edit here; tests of a layer are one GoogleTest program per test folder.

add_compile_definitions(QUORBEL_VERSION="${PROJECT_VERSION}")
add_compile_options(-Wall -Wextra -Wno-unused-parameter)
if(QUORBEL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# quorbel_layer(NAME DIR <folder> [DEPS targets...])
function(quorbel_layer name)
  cmake_parse_arguments(L "" "DIR" "DEPS" ${ARGN})
  if(NOT L_DIR)
    set(L_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS ${L_DIR}/*.cpp)
  file(GLOB hdrs CONFIGURE_DEPENDS ${L_DIR}/*.h)
  if(srcs)
    add_library(${name} STATIC ${srcs} ${hdrs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${L_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${L_DEPS})
  endif()
endfunction()

# quorbel_tests(NAME DIR <folder> DEPS targets...): one test program, each test registered with CTest.
function(quorbel_tests name)
  cmake_parse_arguments(T "" "DIR" "DEPS" ${ARGN})
  if(NOT T_DIR)
    set(T_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS ${T_DIR}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${T_DEPS} GTest::gtest GTest::gmock GTest::gtest_main quorbel_testsupport)
  target_compile_definitions(${name} PRIVATE
    QUORBEL_TEST_DIR="${T_DIR}"
    QUORBEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    QUORBEL_BIN_DIR="${QUORBEL_BIN_DIR}")
  gtest_discover_tests(${name} WORKING_DIRECTORY ${T_DIR} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QUORBEL_TEST_TMP=${CMAKE_BINARY_DIR}/testtmp")
endfunction()

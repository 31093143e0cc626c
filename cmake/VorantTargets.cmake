# Helpers shared by the CMake files of the project.

# An object library from every .cpp below FOLDER (none is made when the
# folder has no sources yet). EXCLUDE lists files that belong elsewhere.
function(vorant_object_library name folder)
  cmake_parse_arguments(ARG "" "" "EXCLUDE" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
  # Sub-folders with a CMakeLists.txt of their own build their own targets.
  file(GLOB_RECURSE own CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*/CMakeLists.txt)
  foreach(o ${own})
    get_filename_component(odir ${o} DIRECTORY)
    list(FILTER srcs EXCLUDE REGEX "^${odir}/")
  endforeach()
  foreach(ex ${ARG_EXCLUDE})
    list(REMOVE_ITEM srcs ${CMAKE_SOURCE_DIR}/${ex})
  endforeach()
  if(srcs)
    add_library(${name} OBJECT ${srcs})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    vorant_use_pch(${name} LIBRARY)
  endif()
endfunction()

# A static library from the listed sources, made only when the first exists.
function(vorant_optional_static name first)
  if(EXISTS ${CMAKE_SOURCE_DIR}/${first})
    set(srcs)
    foreach(s ${first} ${ARGN})
      list(APPEND srcs ${CMAKE_SOURCE_DIR}/${s})
    endforeach()
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  endif()
endfunction()

# Gives TEST its COST from VORANT_TEST_COSTS (tests/CMakeLists.txt), the
# figure of the normal or the sanitizer build, where it is listed.
function(vorant_test_cost test)
  list(FIND VORANT_TEST_COSTS ${test} at)
  if(at LESS 0)
    return()
  endif()
  if(VORANT_SANITIZE)
    math(EXPR at "${at} + 2")
  else()
    math(EXPR at "${at} + 1")
  endif()
  list(GET VORANT_TEST_COSTS ${at} cost)
  if(cost GREATER 0)
    set_tests_properties(${test} PROPERTIES COST ${cost})
  endif()
endfunction()

# A GoogleTest program in build/bin, run by CTest headless.
#   vorant_add_test(NAME SOURCES ... LIBS ... [LOCALE_TOO] [NO_QT_MAIN])
# Every test program shares one main that starts a headless QApplication.
# LOCALE_TOO runs the whole program a second time under a German locale,
# which writes numbers with a decimal comma. That run checks how numbers are
# written and read, which the sanitizers do not change: the sanitizer build
# runs each program once.
function(vorant_add_test name)
  cmake_parse_arguments(ARG "LOCALE_TOO" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  # QtTest without its definitions of the test's folders: absolute paths on
  # the command line keep ccache from serving a fresh clone elsewhere.
  if(NOT TARGET vorant_qttest)
    add_library(vorant_qttest INTERFACE)
    target_include_directories(vorant_qttest SYSTEM INTERFACE
      $<TARGET_PROPERTY:Qt6::Test,INTERFACE_INCLUDE_DIRECTORIES>)
    target_compile_definitions(vorant_qttest INTERFACE QT_TESTLIB_LIB)
    target_link_libraries(vorant_qttest INTERFACE $<LINK_ONLY:Qt6::Test>)
  endif()
  target_link_libraries(${name} PRIVATE vorant_testmain ${ARG_LIBS} GTest::gtest GTest::gmock vorant_qttest)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  vorant_use_pch(${name} TEST)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  # Programs run several times slower under ThreadSanitizer.
  if(VORANT_TSAN)
    math(EXPR ARG_TIMEOUT "${ARG_TIMEOUT} * 4")
  endif()
  # A fixed stamp in written files: the same file gives the same bytes in
  # every run, so a peer's reading of it is kept from one run to the next.
  set(env "QT_QPA_PLATFORM=offscreen;VORANT_SOURCE_DIR=${CMAKE_SOURCE_DIR};VORANT_BIN_DIR=${CMAKE_BINARY_DIR}/bin;SOURCE_DATE_EPOCH=1767225600")
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" TIMEOUT ${ARG_TIMEOUT})
  vorant_test_cost(${name})
  if(ARG_LOCALE_TOO AND NOT VORANT_SANITIZE AND NOT VORANT_TSAN)
    add_test(NAME ${name}_de_DE COMMAND ${name})
    # After the plain run: the files it gives the peers are the same bytes,
    # so the second run takes the peers' answers from their cache.
    set_tests_properties(${name}_de_DE PROPERTIES ENVIRONMENT "${env};LC_ALL=de_DE.UTF-8;LANG=de_DE.UTF-8" TIMEOUT ${ARG_TIMEOUT}
                         DEPENDS ${name})
    vorant_test_cost(${name}_de_DE)
  endif()
endfunction()

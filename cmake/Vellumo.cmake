# Shared build helpers.
#
# vellumo_add_library(NAME [WIDGETS] DIRS dir... DEPS target... [EXCLUDE regex...])
#   A library from every .cpp below the given folders (relative to the calling
#   CMakeLists.txt), less the files whose path matches an EXCLUDE pattern (a sub-folder that
#   builds a library of its own). New files join the build on the next configure. A WIDGETS library
#   (windows and controls over Qt) is linked only into the tests below tests/app/, tests/convert/viewer/,
#   tests/pdf/components/dialogs/ and tests/export/dialogs/.
function(vellumo_add_library name)
  cmake_parse_arguments(ARG "WIDGETS" "" "DIRS;DEPS;EXCLUDE" ${ARGN})
  if(NOT ARG_DIRS)
    set(ARG_DIRS .)
  endif()
  set(sources)
  foreach(d IN LISTS ARG_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  foreach(pattern IN LISTS ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX ${pattern})
  endforeach()
  if(NOT sources)
    # A folder whose code has not been written yet still gives a target to link against.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    if(ARG_DEPS)
      target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    endif()
  else()
    if(VELLUMO_SHARED_KIT)
      add_library(${name} SHARED ${sources})
    else()
      add_library(${name} STATIC ${sources})
    endif()
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_compile_options(${name} PRIVATE -Wall -Wextra)
    if(ARG_DEPS)
      target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    endif()
  endif()
  if(ARG_WIDGETS)
    set_property(GLOBAL APPEND PROPERTY VELLUMO_WIDGET_LIBRARIES ${name})
  else()
    set_property(GLOBAL APPEND PROPERTY VELLUMO_LIBRARIES ${name})
  endif()
endfunction()

# vellumo_add_tests()
#   Every *_test.cpp below tests/ becomes its own GoogleTest executable, linked with every
#   Vellumo library, so that a new test needs no build edits.
# The corpus of real PDFs the tests read (they skip where it is absent).
set(VELLUMO_CORPUS_DIR "${CMAKE_SOURCE_DIR}/../shared/corpus" CACHE PATH "Corpus folder of the tests")

function(vellumo_add_tests)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/*_test.cpp)
  get_property(all_libs GLOBAL PROPERTY VELLUMO_LIBRARIES)
  get_property(widget_libs GLOBAL PROPERTY VELLUMO_WIDGET_LIBRARIES)
  # The two folders the tests read are compiled into this one object only: the test
  # programs' own objects then hold no path of the checkout, and a compiler cache serves
  # them to every clone (a CI run in a fresh folder compiles just what changed).
  add_library(vellumo_test_paths STATIC ${CMAKE_SOURCE_DIR}/tests/support/TestPaths.cpp)
  target_compile_definitions(vellumo_test_paths PRIVATE
    VELLUMO_TEST_CORPUS_PATH="${VELLUMO_CORPUS_DIR}"
    VELLUMO_TEST_FIXTURES_PATH="${CMAKE_SOURCE_DIR}/tests/fixtures")
  foreach(src IN LISTS sources)
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/tests ${src})
    set(libs ${all_libs})
    if(rel MATCHES "^(app|export/dialogs|convert/viewer|pdf/components/dialogs)/")
      list(APPEND libs ${widget_libs})
    endif()
    string(REGEX REPLACE "\\.cpp$" "" name ${rel})
    string(REPLACE "/" "_" name ${name})
    add_executable(${name} ${src})
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
    target_compile_options(${name} PRIVATE -Wall -Wextra)
    target_link_libraries(${name} PRIVATE ${libs} vellumo_test_paths GTest::gtest GTest::gmock
                          GTest::gtest_main)
    if(NOT VELLUMO_TEST_DEBUG_INFO)
      target_link_options(${name} PRIVATE -Wl,--strip-debug)
    endif()
    target_compile_options(${name} PRIVATE -include ${CMAKE_SOURCE_DIR}/tests/support/TestPaths.h)
    target_compile_definitions(${name} PRIVATE
      "VELLUMO_CORPUS_DIR=VellumoTestCorpusDir()"
      "VELLUMO_FIXTURES_DIR=VellumoTestFixturesDir()")
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 900)
  endforeach()
endfunction()

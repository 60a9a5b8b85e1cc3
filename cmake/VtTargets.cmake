# One helper per kind of target. Every deliverable is a static core library plus a thin shell.

set(VT_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})
include(${CMAKE_CURRENT_LIST_DIR}/VtInstall.cmake)

# vt_core_library(<name> SOURCES ... [PUBLIC_INCLUDE dir...] [LIBS ...])
# Static library holding a deliverable's logic; unit tests link it.
function(vt_core_library name)
  cmake_parse_arguments(A "" "" "SOURCES;PUBLIC_INCLUDE;LIBS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  if(A_PUBLIC_INCLUDE)
    target_include_directories(${name} PUBLIC ${A_PUBLIC_INCLUDE})
  endif()
  target_link_libraries(${name} PUBLIC ${A_LIBS})
  set_target_properties(${name} PROPERTIES
    CXX_VISIBILITY_PRESET hidden C_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# vt_program(<name> SOURCES ... [LIBS ...])
# A program of the product folder; finds its libraries beside itself.
function(vt_program name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  set_target_properties(${name} PROPERTIES BUILD_RPATH "$ORIGIN" INSTALL_RPATH "$ORIGIN")
endfunction()

# Internal: a shared library named like the product's ("Name.so"), exporting exactly
# the names listed in EXPORTS (one per line, '#' starts a comment).
function(_vt_shared_library name exports)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} SHARED ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  set_target_properties(${name} PROPERTIES
    PREFIX "" SUFFIX ".so"
    CXX_VISIBILITY_PRESET hidden C_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    BUILD_RPATH "$ORIGIN" INSTALL_RPATH "$ORIGIN")
  target_link_options(${name} PRIVATE -Wl,-Bsymbolic)
  if(exports)
    get_filename_component(exports_abs ${exports} ABSOLUTE)
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${name}.exports.map)
    file(STRINGS ${exports_abs} lines)
    set(body "{\n  global:\n")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "#.*" "" line "${line}")
      string(STRIP "${line}" line)
      if(line)
        string(APPEND body "    ${line};\n")
      endif()
    endforeach()
    string(APPEND body "  local: *;\n};\n")
    file(GENERATE OUTPUT ${script} CONTENT "${body}")
    target_link_options(${name} PRIVATE -Wl,--version-script=${script})
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${exports_abs})
    if(VT_BUILD_TESTS)
      add_test(NAME abi.${name}.exports
        COMMAND ${CMAKE_COMMAND} -DLIB=$<TARGET_FILE:${name}> -DEXPORTS=${exports_abs}
                -P ${VT_CMAKE_DIR}/CheckExports.cmake)
      set_tests_properties(abi.${name}.exports PROPERTIES LABELS abi)
    endif()
  endif()
endfunction()

# vt_export_library(<name> EXPORTS <file> SOURCES ... [LIBS ...])
# A facade or chip-driver library: extern "C" exports only, checked name by name.
function(vt_export_library name)
  cmake_parse_arguments(A "" "EXPORTS" "SOURCES;LIBS" ${ARGN})
  if(NOT A_EXPORTS)
    message(FATAL_ERROR "vt_export_library(${name}) needs EXPORTS")
  endif()
  _vt_shared_library(${name} ${A_EXPORTS} SOURCES ${A_SOURCES} LIBS ${A_LIBS})
  vt_install_product(TARGETS ${name})
endfunction()

# vt_standin_library(<name> [EXPORTS <file>] SOURCES ... [LIBS ...])
# Stand-in of an outside component, built into the product folder beside the product.
# Without EXPORTS every default-visibility symbol is exported (control APIs for tests).
function(vt_standin_library name)
  cmake_parse_arguments(A "" "EXPORTS" "SOURCES;LIBS" ${ARGN})
  _vt_shared_library(${name} "${A_EXPORTS}" SOURCES ${A_SOURCES} LIBS ${A_LIBS})
endfunction()

# vt_test(<name> LABEL unit|integration|abi|e2e SOURCES ... [LIBS ...] [DEPENDS targets...]
#         [RESOURCE_LOCK name])
# A GoogleTest program; DEPENDS names built products the test loads or starts. Tests that share
# something machine-wide (such as program names that are waited for) name it in RESOURCE_LOCK.
function(vt_test name)
  cmake_parse_arguments(A "" "LABEL;RESOURCE_LOCK" "SOURCES;LIBS;DEPENDS" ${ARGN})
  if(NOT A_LABEL)
    set(A_LABEL unit)
  endif()
  set(lock)
  if(A_RESOURCE_LOCK)
    set(lock RESOURCE_LOCK ${A_RESOURCE_LOCK})
  endif()
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE vt_test_support ${A_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(A_DEPENDS)
    add_dependencies(${name} ${A_DEPENDS})
  endif()
  # NO_PRETTY_VALUES: a parameterised test is named by its instance alone; the printed
  # parameter (a byte dump for most structs) would stretch every line ctest prints.
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    NO_PRETTY_VALUES
    PROPERTIES LABELS ${A_LABEL} ENVIRONMENT "VELTARO_TIME_SCALE=0" ${lock}
    TEST_PREFIX "${A_LABEL}.")
endfunction()

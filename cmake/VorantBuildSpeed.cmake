# What keeps a cold build cheap: shared precompiled headers, lighter debug
# information and a fast linker. Included before any target
# is made; vorant_speed_up_targets() runs once all targets exist.

# Unity batches were tried and left out: product and test files keep
# helpers of the same names in their anonymous namespaces (Utf8, Hex, Add,
# Rect, kBufferSize, ...), and every added file shifts the batches, so a
# batch that compiled yesterday collides tomorrow. The shared precompiled
# headers below take most of what batches would save.

# ---------------------------------------------------------------- debug info
# Line tables and function names only (-g1): stack traces of crashes and of
# the sanitizers keep their files and lines, at a fraction of the compile
# and link time of full debug information. VORANT_FULL_DEBUG_INFO=ON brings
# back variables and types for the debugger.
option(VORANT_FULL_DEBUG_INFO "Full debug information (-g) instead of line tables (-g1)" OFF)
if(NOT VORANT_FULL_DEBUG_INFO AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  foreach(lang C CXX)
    foreach(config DEBUG RELWITHDEBINFO)
      string(REGEX REPLACE "(^| )-g( |$)" "\\1-g1\\2" CMAKE_${lang}_FLAGS_${config} "${CMAKE_${lang}_FLAGS_${config}}")
    endforeach()
  endforeach()
endif()

# Paths in the debug information are relative to the source root, so that
# ccache serves a fresh clone elsewhere on the machine from the same cache.
add_compile_options(-fdebug-prefix-map=${CMAKE_SOURCE_DIR}=.)

# ---------------------------------------------------------------- linker
# lld links the many test programs much faster than the default linker.
include(CheckLinkerFlag)
check_linker_flag(CXX "-fuse-ld=lld" VORANT_HAVE_LLD)
if(VORANT_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# ---------------------------------------------------------------- headers
# One precompiled header for the libraries and one for the test programs,
# each built once and reused by every target of its kind (their compile
# flags match). Only headers that no target's own definitions change go
# in: QtTest, for one, reads the test folder from a definition.
option(VORANT_PCH "Precompiled headers for Qt and the standard library" ON)
set(VORANT_PCH_STD
  <algorithm> <array> <atomic> <cerrno> <charconv> <chrono> <cmath> <cstddef>
  <cstdint> <cstdio> <cstdlib> <cstring> <functional> <limits> <map> <memory>
  <mutex> <new> <numbers> <optional> <set> <string> <string_view> <thread>
  <unordered_map> <unordered_set> <utility> <vector>)
set(VORANT_PCH_QT
  <QApplication> <QCheckBox> <QColor> <QComboBox> <QCoreApplication> <QFileInfo>
  <QFont> <QImage> <QKeyEvent> <QLabel> <QLineEdit> <QMainWindow> <QMenu>
  <QMouseEvent> <QPainter> <QPointer> <QPushButton> <QString> <QStringList>
  <QStyle> <QTableWidget> <QTimer> <QToolButton> <QTreeWidget> <QVBoxLayout>
  <QWidget>)

# Units compiled without the shared header: gcc 12 then inlines the
# standard string differently and reports an overflow that cannot happen
# (std::string::insert into a short buffer).
set(VORANT_PCH_SKIP
  "^${CMAKE_SOURCE_DIR}/components/DlgCancel\\.cpp$")

# Hosts of the shared headers: empty units with the flags of their users.
if(VORANT_PCH)
  set(pch_host_src ${CMAKE_BINARY_DIR}/vorant_pch_host.cpp)
  if(NOT EXISTS ${pch_host_src})
    file(WRITE ${pch_host_src} "")
  endif()
endif()

# Gives TARGET the shared header of KIND (LIBRARY or TEST).
function(vorant_use_pch target kind)
  # Test code is compiled without optimisation: it spends most of its
  # compile time in the optimiser, runs for milliseconds, and calls into
  # libraries that keep their own flags. The shared header below is made
  # with the same flag, or gcc would not take it.
  if(kind STREQUAL "TEST")
    target_compile_options(${target} PRIVATE -O0)
  endif()
  if(NOT VORANT_PCH)
    return()
  endif()
  if(kind STREQUAL "TEST")
    set(host vorant_pch_test)
  else()
    set(host vorant_pch_lib)
  endif()
  if(NOT TARGET ${host})
    add_library(${host} OBJECT ${CMAKE_BINARY_DIR}/vorant_pch_host.cpp)
    set_target_properties(${host} PROPERTIES AUTOMOC OFF)
    # Only what every user has: gcc drops a header built with a definition
    # that the unit using it lacks.
    target_link_libraries(${host} PRIVATE Qt6::Widgets)
    if(kind STREQUAL "TEST")
      target_compile_options(${host} PRIVATE -O0)
      target_link_libraries(${host} PRIVATE GTest::gtest)
      target_precompile_headers(${host} PRIVATE ${VORANT_PCH_STD} ${VORANT_PCH_QT} <gtest/gtest.h>)
    else()
      target_precompile_headers(${host} PRIVATE ${VORANT_PCH_STD} ${VORANT_PCH_QT})
    endif()
  endif()
  target_precompile_headers(${target} REUSE_FROM ${host})
  # With the shared header gcc 12 inlines std::string differently in some
  # tests and reports overflows inside it that cannot happen (its bug
  # 105329); the sanitizer run checks the tests' memory accesses.
  if(kind STREQUAL "TEST" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU"
     AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-array-bounds -Wno-stringop-overflow
                           -Wno-stringop-overread -Wno-restrict)
  endif()
endfunction()

# Every target below DIR and its sub-folders, into the variable OUT.
function(vorant_all_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    vorant_all_targets(${sub} sub_targets)
    list(APPEND targets ${sub_targets})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# True in OUT when a source of the target, or the header of the same name
# beside a source, declares a class or namespace moc has to see.
function(vorant_needs_moc srcs src_dir out)
  set(found FALSE)
  foreach(src ${srcs})
    get_filename_component(path ${src} ABSOLUTE BASE_DIR ${src_dir})
    get_filename_component(stem ${path} NAME_WLE)
    get_filename_component(folder ${path} DIRECTORY)
    foreach(file ${path} ${folder}/${stem}.h ${folder}/${stem}.hpp)
      if(EXISTS ${file} AND NOT IS_DIRECTORY ${file})
        file(STRINGS ${file} hits REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE|Q_PLUGIN_METADATA")
        if(hits)
          set(found TRUE)
          break()
        endif()
      endif()
    endforeach()
    if(found)
      break()
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Gives the library's shared header to a Qt program or library made outside
# the helpers above (the editor's application library, the interpreter
# programs, the tools, the benchmarks): unoptimised they took two to three
# times as long per unit as those with it. Targets without Qt keep their own
# flags, which the header was not made with (position-independent code,
# fuzzing instrumentation).
function(vorant_share_pch target type srcs src_dir)
  if(NOT VORANT_PCH OR type STREQUAL "OBJECT_LIBRARY" OR target MATCHES "^vorant_pch_"
     OR src_dir MATCHES "/fuzz$")
    return()
  endif()
  get_target_property(reuse ${target} PRECOMPILE_HEADERS_REUSE_FROM)
  get_target_property(own ${target} PRECOMPILE_HEADERS)
  if(reuse OR own)
    return()
  endif()
  list(FILTER srcs INCLUDE REGEX "\\.cpp$")
  get_target_property(libs ${target} LINK_LIBRARIES)
  if(NOT srcs OR NOT libs)
    return()
  endif()
  foreach(lib Qt6::Widgets VorQ6 KtComp vorant_app)
    if(lib IN_LIST libs)
      vorant_use_pch(${target} LIBRARY)
      return()
    endif()
  endforeach()
endfunction()

# Takes the units listed in VORANT_PCH_SKIP off the shared header, and moc
# off the targets that have nothing for it: each target under moc costs a
# scan step and one more unit (compiled with the whole shared header) even
# when there is nothing to generate, which for the test programs was a
# quarter of a cold build.
function(vorant_speed_up_targets)
  vorant_all_targets(${CMAKE_SOURCE_DIR} targets)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    get_target_property(srcs ${target} SOURCES)
    get_target_property(src_dir ${target} SOURCE_DIR)
    vorant_share_pch(${target} ${type} "${srcs}" ${src_dir})
    get_target_property(automoc ${target} AUTOMOC)
    if(automoc)
      vorant_needs_moc("${srcs}" ${src_dir} needs_moc)
      if(NOT needs_moc)
        set_target_properties(${target} PROPERTIES AUTOMOC OFF)
      endif()
    endif()
    foreach(src ${srcs})
      get_filename_component(path ${src} ABSOLUTE BASE_DIR ${src_dir})
      foreach(pattern ${VORANT_PCH_SKIP})
        if(path MATCHES "${pattern}")
          set_source_files_properties(${path} TARGET_DIRECTORY ${target}
                                      PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
        endif()
      endforeach()
    endforeach()
  endforeach()
endfunction()

# What keeps a cold build cheap: unity batches, shared precompiled headers,
# lighter debug information and a fast linker. Included before any target
# is made; vorant_speed_up_targets() runs once all targets exist.

# ---------------------------------------------------------------- unity
# The sources of each target are compiled a few at a time in one unit, so
# the Qt, GoogleTest and standard headers are read once per batch. The
# batches include their sources by paths relative to the source root (not
# CMake's own unity build, whose absolute paths would keep ccache from
# serving a fresh clone elsewhere).
option(VORANT_UNITY_BUILD "Compile the sources of each target in batches" ON)
set(VORANT_UNITY_BATCH_SIZE 8 CACHE STRING "Sources per unity batch")
# Only the tests are batched: each of their files keeps its helpers in a
# namespace of its own, while the product units share many names of
# helpers in anonymous namespaces (Utf8, Int, Hex, kBufferSize, kPitch,
# RowY, ...), so every new unit would risk a collision in some batch. The
# product units get the shared precompiled header instead.
set(VORANT_UNITY_TREES "(tests)")

# Units that cannot share a batch with their neighbours (matched against
# the full path of the source): a file that collides with another one in
# its batch (same name in an anonymous namespace or static) goes here.
#  - The dialog tests each open their dialog through a helper Dlg of
#    their own in the anonymous namespace.
set(VORANT_UNITY_SKIP
  "^${CMAKE_SOURCE_DIR}/tests/components/(Kt)?Dlg[^/]*Test\\.cpp$")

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
      target_link_libraries(${host} PRIVATE GTest::gtest)
      target_precompile_headers(${host} PRIVATE ${VORANT_PCH_STD} ${VORANT_PCH_QT} <gtest/gtest.h>)
    else()
      target_precompile_headers(${host} PRIVATE ${VORANT_PCH_STD} ${VORANT_PCH_QT})
    endif()
  endif()
  target_precompile_headers(${target} REUSE_FROM ${host})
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

# Puts the sources of TARGET (those of the source tree, but for the ones
# in VORANT_UNITY_SKIP) into batches of VORANT_UNITY_BATCH_SIZE.
function(vorant_unity_batches target)
  get_target_property(srcs ${target} SOURCES)
  get_target_property(src_dir ${target} SOURCE_DIR)
  set(members)
  foreach(src ${srcs})
    get_filename_component(path ${src} ABSOLUTE BASE_DIR ${src_dir})
    if(NOT path MATCHES "\\.cpp$" OR NOT path MATCHES "^${CMAKE_SOURCE_DIR}/${VORANT_UNITY_TREES}/"
       OR path MATCHES "^${CMAKE_BINARY_DIR}/")
      continue()
    endif()
    set(alone FALSE)
    foreach(pattern ${VORANT_UNITY_SKIP})
      if(path MATCHES "${pattern}")
        set(alone TRUE)
      endif()
    endforeach()
    if(NOT alone)
      list(APPEND members ${path})
    endif()
  endforeach()
  list(LENGTH members count)
  if(count LESS 2)
    return()
  endif()
  set(batch_files)
  set(index 0)
  while(members)
    set(text "/* Generated: one unity batch of ${target}. */\n")
    set(taken 0)
    while(members AND taken LESS VORANT_UNITY_BATCH_SIZE)
      list(POP_FRONT members path)
      file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${path})
      string(APPEND text "#include \"${rel}\"\n")
      set_source_files_properties(${path} TARGET_DIRECTORY ${target}
                                  PROPERTIES HEADER_FILE_ONLY ON)
      math(EXPR taken "${taken} + 1")
    endwhile()
    set(batch ${CMAKE_BINARY_DIR}/unity/${target}_${index}.cpp)
    file(WRITE ${batch}.new "${text}")
    file(COPY_FILE ${batch}.new ${batch} ONLY_IF_DIFFERENT)
    file(REMOVE ${batch}.new)
    list(APPEND batch_files ${batch})
    math(EXPR index "${index} + 1")
  endwhile()
  # In a batch each file is an included one, for which gcc flags classes
  # built on types of the anonymous namespace (test fixtures) as it would
  # in a header; and gcc 12 inlines std::string differently there and
  # reports overflows inside it that cannot happen (its bug 105329).
  set(quiet -Wno-subobject-linkage)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    list(APPEND quiet -Wno-array-bounds -Wno-stringop-overflow -Wno-restrict)
  endif()
  set_source_files_properties(${batch_files} TARGET_DIRECTORY ${target}
                              PROPERTIES COMPILE_OPTIONS "${quiet}")
  target_sources(${target} PRIVATE ${batch_files})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
endfunction()

# Batches the sources of every target, and takes the units listed in
# VORANT_PCH_SKIP off the shared header.
function(vorant_speed_up_targets)
  vorant_all_targets(${CMAKE_SOURCE_DIR} targets)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    get_target_property(srcs ${target} SOURCES)
    get_target_property(src_dir ${target} SOURCE_DIR)
    foreach(src ${srcs})
      get_filename_component(path ${src} ABSOLUTE BASE_DIR ${src_dir})
      foreach(pattern ${VORANT_PCH_SKIP})
        if(path MATCHES "${pattern}")
          set_source_files_properties(${path} TARGET_DIRECTORY ${target}
                                      PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
        endif()
      endforeach()
    endforeach()
    if(VORANT_UNITY_BUILD)
      vorant_unity_batches(${target})
    endif()
  endforeach()
endfunction()

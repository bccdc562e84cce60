# The subsystems, in the order their folders are added; a folder without a CMakeLists.txt
# is not in the build yet. src/, src/app/, tests/ and bench/ all walk this one list.
set(BRISKLET_SUBSYSTEMS keyboard settings switcher snapping awake clipboard tools speech dictation voice media palette
    windows onboarding updates)

# A folder may use only the subsystems listed before it, so that no two folders ever depend on
# each other (brisklet_check_order below).

# Every top-level folder of src/: what an include of "folder/..." names.
set(BRISKLET_SOURCE_FOLDERS base platform app ${BRISKLET_SUBSYSTEMS})

# The folders whose code talks to the operating system. Every other folder, its ui/ views and
# the program's own folder included, reaches the system through them: an include of a system
# header there fails the build.
set(BRISKLET_SYSTEM_FOLDERS base platform)

# The folders whose code may use Qt anywhere. Elsewhere only the views in a ui/ folder may: an
# include of a Qt header in any other file fails the build.
set(BRISKLET_QT_FOLDERS platform)

# Fails the build when a source of `folder` includes a folder of src/ that `allowed` does not
# name (the folder itself always counts), a system header outside BRISKLET_SYSTEM_FOLDERS, or a
# Qt header outside BRISKLET_QT_FOLDERS and ui/ folders.
function(brisklet_check_includes name folder)
  set(allowed ${name} ${ARGN})
  set(system_headers forbidden)
  if(name IN_LIST BRISKLET_SYSTEM_FOLDERS)
    set(system_headers allowed)
  endif()
  set(qt_headers ui_only)
  if(name IN_LIST BRISKLET_QT_FOLDERS)
    set(qt_headers allowed)
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${folder}/*.cpp ${folder}/*.h)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${name}_includes.checked)
  # Lists travel comma-separated: a semicolon would split the command.
  string(REPLACE ";" "," allowed "${allowed}")
  string(REPLACE ";" "," known "${BRISKLET_SOURCE_FOLDERS}")
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DFOLDER=${folder} -DALLOWED=${allowed} -DKNOWN=${known}
            -DSYSTEM_HEADERS=${system_headers} -DQT_HEADERS=${qt_headers} -P ${PROJECT_SOURCE_DIR}/cmake/CheckIncludes.cmake
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${sources} ${PROJECT_SOURCE_DIR}/cmake/CheckIncludes.cmake
    COMMENT "Checking what ${name} includes"
    VERBATIM)
  add_custom_target(brisklet_${name}_includes DEPENDS ${stamp})
endfunction()

# The folder names of the brisklet_ libraries in a dependency list.
function(brisklet_folders_of out)
  set(names)
  foreach(lib ${ARGN})
    if(lib MATCHES "^brisklet_(.+)$")
      string(REGEX REPLACE "_(ui|linux)$" "" folder "${CMAKE_MATCH_1}")
      list(APPEND names ${folder})
    endif()
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

# Stops the configuration when a subsystem's dependency list names a subsystem that comes
# later in BRISKLET_SUBSYSTEMS (or the folder itself): dependencies point back up the list.
function(brisklet_check_order name)
  list(FIND BRISKLET_SUBSYSTEMS ${name} own)
  if(own LESS 0)
    return()
  endif()
  foreach(dep ${ARGN})
    list(FIND BRISKLET_SUBSYSTEMS ${dep} at)
    if(at LESS own OR dep STREQUAL name)
      continue()
    endif()
    message(FATAL_ERROR "src/${name}/CMakeLists.txt depends on brisklet_${dep}, but ${dep} comes after ${name} "
                        "in BRISKLET_SUBSYSTEMS (cmake/Subsystems.cmake). A subsystem may use only those listed "
                        "before it: move what both need into a subsystem listed before ${name}, or let ${dep} use ${name} instead.")
  endforeach()
endfunction()

# Each subsystem folder is one static library made of the sources in it; its Qt views
# in ui/ form a second library, so that logic and tests never need a display.
#
#   brisklet_subsystem(NAME DEPS lib... [UI_DEPS lib...])
#
# defines brisklet_NAME from *.cpp of the folder (not ui/) and, when ui/ has sources,
# brisklet_NAME_ui from ui/*.cpp linked to Qt Widgets. DEPS (and UI_DEPS) name every
# subsystem the folder includes: the build fails on an include of one they leave out.
function(brisklet_subsystem name)
  cmake_parse_arguments(S "" "" "DEPS;UI_DEPS" ${ARGN})
  file(GLOB logic CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(brisklet_${name} STATIC ${logic})
  target_include_directories(brisklet_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(brisklet_${name} PUBLIC ${S_DEPS})
  file(GLOB views CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/ui/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/ui/*.h)
  if(views)
    add_library(brisklet_${name}_ui STATIC ${views})
    target_link_libraries(brisklet_${name}_ui PUBLIC brisklet_${name} Qt6::Widgets ${S_UI_DEPS})
  endif()
  brisklet_folders_of(allowed ${S_DEPS} ${S_UI_DEPS})
  brisklet_check_order(${name} ${allowed})
  brisklet_check_includes(${name} ${CMAKE_CURRENT_SOURCE_DIR} ${allowed})
  add_dependencies(brisklet_${name} brisklet_${name}_includes)
endfunction()

# The test executables of a folder of tests/, run by ctest.
#   brisklet_tests(NAME LIBS lib... [STARTS_PROGRAM file...] [THREADS file...|ALL]
#                  [READS_INPUT file...|ALL])
#
# STARTS_PROGRAM names the files whose tests start the tray program, or ask whether one runs:
# it owns the one instance name on the session bus, so these form NAME_program_tests and take
# turns; every other file is in NAME_tests and runs side by side with the rest.
#
# The sanitized builds compile only the files where their sanitizer can find something:
# ThreadSanitizer the THREADS files (threaded queues, child processes, D-Bus, the program
# itself), AddressSanitizer with UndefinedBehaviorSanitizer the READS_INPUT files (files,
# settings, links, D-Bus replies, X11 properties, archives, media, the command line). A file
# listed for neither runs in the build for use only.
function(brisklet_tests name)
  cmake_parse_arguments(T "" "" "LIBS;STARTS_PROGRAM;THREADS;READS_INPUT" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  brisklet_test_sources(sources ${CMAKE_CURRENT_SOURCE_DIR} "${sources}" "${T_THREADS}" "${T_READS_INPUT}")
  set(program)
  foreach(file IN LISTS T_STARTS_PROGRAM)
    set(file ${CMAKE_CURRENT_SOURCE_DIR}/${file})
    if(NOT EXISTS ${file})
      message(FATAL_ERROR "${file} is not a test source")
    endif()
    if(file IN_LIST sources)
      list(APPEND program ${file})
    endif()
  endforeach()
  if(program)
    list(REMOVE_ITEM sources ${program})
  endif()
  brisklet_test_executable(${name}_tests "${sources}" "${T_LIBS}")
  brisklet_test_executable(${name}_program_tests "${program}" "${T_LIBS}" RESOURCE_LOCK larkspin_instance)
endfunction()

# Tests that inject real input into the shared test display (or own the program's name on
# the session bus) run alone: every client of the display sees their pointer and keys.
#   brisklet_serial_tests(NAME FOLDER LIBS lib... [THREADS file...|ALL] [READS_INPUT file...|ALL])
function(brisklet_serial_tests name folder)
  cmake_parse_arguments(T "" "" "LIBS;THREADS;READS_INPUT" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR}/${folder})
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  brisklet_test_sources(sources ${dir} "${sources}" "${T_THREADS}" "${T_READS_INPUT}")
  brisklet_test_executable(${name}_tests "${sources}" "${T_LIBS}" RUN_SERIAL TRUE)
  if(TARGET ${name}_tests)
    target_include_directories(${name}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
endfunction()

# Of `all` (the sources in `dir`), those this build compiles: every one in the build for use,
# the `threads` under ThreadSanitizer, the `reads_input` under AddressSanitizer. A listed name
# that is not a source of the folder fails the configuration.
function(brisklet_test_sources out dir all threads reads_input)
  foreach(file IN LISTS threads reads_input)
    if(NOT file STREQUAL "ALL" AND NOT ${dir}/${file} IN_LIST all)
      message(FATAL_ERROR "${file} is not a test source of ${dir}")
    endif()
  endforeach()
  if(BRISKLET_SANITIZE STREQUAL "thread")
    set(wanted ${threads})
  elseif(BRISKLET_SANITIZE STREQUAL "address")
    set(wanted ${reads_input})
  else()
    set(wanted ALL)
  endif()
  if("ALL" IN_LIST wanted)
    set(${out} ${all} PARENT_SCOPE)
    return()
  endif()
  list(TRANSFORM wanted PREPEND ${dir}/)
  set(${out} ${wanted} PARENT_SCOPE)
endfunction()

# One test executable from `sources` (none when it is empty), its tests found by ctest with
# the given test properties.
function(brisklet_test_executable target sources libs)
  if(NOT sources)
    return()
  endif()
  add_executable(${target} ${sources})
  # Test files spend their compile time generating code, not reading headers: at -O0 -g1 they
  # compile in about half the time (under the sanitizers too), and a failure still names its
  # file and line. The code they test keeps its build's own optimisation.
  target_compile_options(${target} PRIVATE -O0 -g1)
  target_link_libraries(${target} PRIVATE ${libs} brisklet_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  # Black-box tests run the program itself.
  add_dependencies(${target} larkspin)
  # The tests find the program and their fixtures through paths compiled into the support library.
  set(properties)
  if(ARGN)
    set(properties PROPERTIES ${ARGN})
  endif()
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 ${properties})
endfunction()

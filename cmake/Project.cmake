# project_test(NAME name SOURCES ... LIBS ... [LABELS ...] [ENVIRONMENT ...]
#              [NEEDS program ...])
# A GoogleTest program whose cases are registered with CTest one by one.
# NEEDS names the project's programs the test runs (tarvik, quadrel): they
# are built before it.
function(project_test)
  if(NOT BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS;ENVIRONMENT;NEEDS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  if(T_NEEDS)
    add_dependencies(${T_NAME} ${T_NEEDS})
  endif()
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main)
  target_compile_definitions(${T_NAME} PRIVATE
    CORPUS_DIR="${CORPUS_DIR}"
    SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    BINARY_DIR="${CMAKE_BINARY_DIR}")
  set(props LABELS "${T_LABELS}")
  if(T_ENVIRONMENT)
    list(APPEND props ENVIRONMENT "${T_ENVIRONMENT}")
  endif()
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 120 PROPERTIES ${props})
endfunction()

# project_benchmark(NAME name SOURCES ... LIBS ...)
function(project_benchmark)
  if(NOT BUILD_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark)
endfunction()

# project_fuzzer(NAME name SOURCES ... LIBS ...): a libFuzzer target, built
# with -DBUILD_FUZZERS=ON and clang. Test builds make NAME_replay of the same
# sources instead, which runs the target once on no bytes and on each seed in
# the module's fuzz/NAME folder, as a test.
function(project_fuzzer)
  cmake_parse_arguments(F "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(BUILD_FUZZERS)
    add_executable(${F_NAME} ${F_SOURCES})
    target_compile_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
    target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  elseif(BUILD_TESTS)
    add_executable(${F_NAME}_replay ${F_SOURCES}
      "${CMAKE_SOURCE_DIR}/platform/testing/fuzz_replay_main.cc")
    target_link_libraries(${F_NAME}_replay PRIVATE ${F_LIBS})
    add_test(NAME ${F_NAME}_replay
      COMMAND ${F_NAME}_replay "${CMAKE_CURRENT_SOURCE_DIR}/fuzz/${F_NAME}")
  endif()
endfunction()

# project_manpage(PROGRAM target PAGE file): installs a program's manual page
# under share/man/man1, compressed as Debian ships pages, in the program's
# install component, and tests the page against the program's -h listing.
function(project_manpage)
  cmake_parse_arguments(M "" "PROGRAM;PAGE" "" ${ARGN})
  get_filename_component(name "${M_PAGE}" NAME)
  set(source "${CMAKE_CURRENT_SOURCE_DIR}/${M_PAGE}")
  set(compressed "${CMAKE_CURRENT_BINARY_DIR}/${name}.gz")
  add_custom_command(OUTPUT "${compressed}"
    COMMAND sh -c "gzip -9 -n -c \"$1\" >\"$2\"" sh "${source}" "${compressed}"
    DEPENDS "${source}" VERBATIM)
  add_custom_target(${M_PROGRAM}_manpage ALL DEPENDS "${compressed}")
  install(FILES "${compressed}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1" COMPONENT ${M_PROGRAM})
  if(BUILD_TESTS)
    add_test(NAME ${M_PROGRAM}_manpage_test
      COMMAND "${CMAKE_SOURCE_DIR}/packaging/manpage_test.sh" $<TARGET_FILE:${M_PROGRAM}> "${source}")
  endif()
endfunction()

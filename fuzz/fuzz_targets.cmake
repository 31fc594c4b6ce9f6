# orvex_fuzz_target(NAME <name> SOURCES <files...> LIBRARIES <targets...> CORPUS <dir>)
#
# With ORVEX_FUZZ (clang), builds the libFuzzer program fuzz_<name> into <build>/fuzz-bin,
# where scripts/fuzz.sh runs it. Otherwise builds replay_<name>, the same target behind a
# plain main() that runs each file of <dir> once, and registers it as the test
# fuzz.replay.<name>: the seeds and every kept finding go through the target's checks in
# the release and the sanitizer build.
function(orvex_fuzz_target)
  cmake_parse_arguments(FUZZ "" "NAME;CORPUS" "SOURCES;LIBRARIES" ${ARGN})
  if(ORVEX_FUZZ)
    add_executable(fuzz_${FUZZ_NAME} ${FUZZ_SOURCES})
    target_link_libraries(fuzz_${FUZZ_NAME} PRIVATE ${FUZZ_LIBRARIES})
    target_link_options(fuzz_${FUZZ_NAME} PRIVATE -fsanitize=fuzzer)
    set_target_properties(fuzz_${FUZZ_NAME} PROPERTIES
                          RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fuzz-bin)
  else()
    add_executable(replay_${FUZZ_NAME} ${FUZZ_SOURCES} ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
    target_link_libraries(replay_${FUZZ_NAME} PRIVATE ${FUZZ_LIBRARIES})
    add_test(NAME fuzz.replay.${FUZZ_NAME} COMMAND replay_${FUZZ_NAME} ${FUZZ_CORPUS})
  endif()
endfunction()

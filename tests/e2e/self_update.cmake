# A build of the application that trusts an update key of the tests' own,
# made when the build is configured; only the self-update test runs it. The
# key reaches this build alone, through a definition of its own entry point.
find_program(MINISIGN_PROGRAM minisign)
if(MINISIGN_PROGRAM)
  set(UPDATE_TEST_KEY_DIR ${CMAKE_BINARY_DIR}/update-test-key)
  if(NOT EXISTS ${UPDATE_TEST_KEY_DIR}/key.pub)
    file(MAKE_DIRECTORY ${UPDATE_TEST_KEY_DIR})
    execute_process(COMMAND ${MINISIGN_PROGRAM} -G -W -p ${UPDATE_TEST_KEY_DIR}/key.pub -s ${UPDATE_TEST_KEY_DIR}/key.sec
      OUTPUT_QUIET ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
  endif()
  execute_process(COMMAND base64 -w0 ${UPDATE_TEST_KEY_DIR}/key.pub
    OUTPUT_VARIABLE UPDATE_TEST_PUBLIC_KEY COMMAND_ERROR_IS_FATAL ANY)
  add_executable(tessary_update_test src/app/main.cpp)
  target_compile_options(tessary_update_test PRIVATE ${TESSARY_WARNINGS})
  target_compile_definitions(tessary_update_test PRIVATE TESSARY_TEST_UPDATE_PUBLIC_KEY="${UPDATE_TEST_PUBLIC_KEY}")
  target_link_libraries(tessary_update_test PRIVATE tessary_app)
  if(TEST e2e_self_update)
    set_property(TEST e2e_self_update APPEND PROPERTY ENVIRONMENT
      "TESSARY_UPDATE_TEST_BINARY=$<TARGET_FILE:tessary_update_test>;TESSARY_UPDATE_TEST_KEY=${UPDATE_TEST_KEY_DIR}/key.sec")
  endif()
endif()

# End-to-end tests: the real binary from the command line and in tmux panes.
add_library(zolt_e2e_support STATIC e2e/e2e_support.cpp e2e/pane_shot.cpp)
target_include_directories(zolt_e2e_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_options(zolt_e2e_support PRIVATE ${ZOLT_WARNINGS})

zolt_add_test(e2e_command_line_road e2e/command_line_road_test.cpp LIBS zolt_e2e_support)
zolt_add_test(e2e_interactive_road e2e/interactive_road_test.cpp LIBS zolt_e2e_support)
zolt_add_test(e2e_command_line_streams e2e/command_line_streams_test.cpp LIBS zolt_e2e_support)
zolt_add_test(e2e_command_line_pane e2e/command_line_pane_test.cpp LIBS zolt_e2e_support)

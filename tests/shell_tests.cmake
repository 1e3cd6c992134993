# Tests of this area are added here with zolt_add_test.
zolt_add_test(args_test shell/args_test.cpp)
zolt_add_test(windows_test shell/windows_test.cpp)
zolt_add_test(farewell_test shell/farewell_test.cpp)
zolt_add_test(program_test shell/program_test.cpp)

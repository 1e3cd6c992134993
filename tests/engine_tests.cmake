# Tests of the split and merge engines.
zolt_add_test(engine_split_tests engine/split_test.cpp)
zolt_add_test(engine_split_copy_tests engine/split_copy_test.cpp)
zolt_add_test(engine_merge_tests engine/merge_test.cpp)
zolt_add_test(engine_part_files_tests engine/part_files_test.cpp)
zolt_add_test(engine_control_file_tests engine/control_file_test.cpp)
zolt_add_test(engine_operation_tests engine/operation_test.cpp)

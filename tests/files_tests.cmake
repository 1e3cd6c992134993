# Tests of the files and the directory: the search, the names, the streams.
zolt_add_test(files_dos_test files/dos_test.cpp)
zolt_add_test(files_stream_test files/stream_test.cpp)

# Tests of this area are added here with zolt_add_test.

# Tests of the file-name edit field.
zolt_add_test(edit_field_test edit/edit_field_test.cpp)

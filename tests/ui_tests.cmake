# Tests of this area are added here with zolt_add_test.
zolt_add_test(desk_test ui/desk_test.cpp)
zolt_add_test(presentation_test ui/presentation_test.cpp)
zolt_add_test(help_screen_test ui/help_screen_test.cpp)
zolt_add_test(menu_test ui/menu_test.cpp)
zolt_add_test(fatal_screen_test ui/fatal_screen_test.cpp)

# Tests of the terminal: input decoder, mouse driver, renderer, terminal backend.
zolt_add_test(input_decoder_test terminal/input_decoder_test.cpp)
zolt_add_test(mouse_driver_test terminal/mouse_driver_test.cpp)

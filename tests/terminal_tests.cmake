# Tests of the terminal: input decoder, mouse driver, renderer, terminal backend.
zolt_add_test(input_decoder_test terminal/input_decoder_test.cpp)
zolt_add_test(mouse_driver_test terminal/mouse_driver_test.cpp)

# The view is checked through a terminal emulator library when it is there.
if(TARGET PkgConfig::VTERM)
  zolt_add_test(renderer_test terminal/renderer_test.cpp LIBS PkgConfig::VTERM)
  target_compile_definitions(renderer_test PRIVATE ZOLT_HAVE_VTERM=1)
else()
  zolt_add_test(renderer_test terminal/renderer_test.cpp)
endif()

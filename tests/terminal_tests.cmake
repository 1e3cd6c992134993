# Tests of the terminal: input decoder, mouse driver, renderer, terminal backend.
zolt_add_test(input_decoder_test terminal/input_decoder_test.cpp)
zolt_add_test(mouse_driver_test terminal/mouse_driver_test.cpp)

# The view is checked through a terminal emulator library when it is there.
if(TARGET PkgConfig::VTERM)
  zolt_add_test(renderer_test terminal/renderer_test.cpp LIBS PkgConfig::VTERM)
  target_compile_definitions(renderer_test PRIVATE ZOLT_HAVE_VTERM=1)
  zolt_add_test(terminal_palette_test terminal/terminal_palette_test.cpp LIBS PkgConfig::VTERM)
  target_compile_definitions(terminal_palette_test PRIVATE ZOLT_HAVE_VTERM=1)
else()
  zolt_add_test(renderer_test terminal/renderer_test.cpp)
  zolt_add_test(terminal_palette_test terminal/terminal_palette_test.cpp)
endif()

# The terminal backend drives a small child program on a pseudo-terminal and on pipes.
add_executable(terminal_child terminal/terminal_child.cpp)
target_link_libraries(terminal_child PRIVATE zolt_lib)
target_compile_options(terminal_child PRIVATE ${ZOLT_WARNINGS})
zolt_add_test(terminal_backend_test terminal/terminal_backend_test.cpp)
add_dependencies(terminal_backend_test terminal_child)
target_compile_definitions(terminal_backend_test PRIVATE
  ZOLT_TERMINAL_CHILD="$<TARGET_FILE:terminal_child>")
if(TARGET PkgConfig::VTERM)
  target_link_libraries(terminal_backend_test PRIVATE PkgConfig::VTERM)
  target_compile_definitions(terminal_backend_test PRIVATE ZOLT_HAVE_VTERM=1)
endif()

// A virtual X server (Xvfb) of its own with one terminal emulator window in
// it: started, shown keys and text through the XTEST extension (as a user's
// typing: emulators ignore sent events), and grabbed with xwd.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "e2e/xwd_image.h"

namespace zolt::e2e {

// Whether the programs the session needs are installed: Xvfb, xdotool, xwd
// and the emulator `emulator`.
std::vector<std::string> missing_x_programs(const std::string& emulator);

class XSession {
 public:
  // Starts the server; `scratch` holds the grabs.
  explicit XSession(std::filesystem::path scratch);
  ~XSession();
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

  bool running() const { return server_ > 0 && !display_.empty(); }

  // Starts `argv` with `env` added to the environment (and COLORTERM, TMUX,
  // STY taken out, which a user's emulator would not pass on), waits for its
  // window and gives it the keyboard.
  bool start_terminal(const std::vector<std::string>& argv,
                      const std::map<std::string, std::string>& env);
  // Looks the terminal's window up again (kitty replaces its first one).
  bool find_window();
  // Keys by X name ("space", "Escape", "ctrl+z").
  void key(const std::string& name);
  // Text typed as keys; "\n" is Return.
  void type(const std::string& text);
  // The window's picture now.
  std::optional<XwdImage> grab();
  // The window's size in pixels, and a new one (as a user drags its corner).
  std::optional<std::pair<int, int>> window_size();
  void resize(int width, int height);
  // The pointer put at (x, y) of the screen, with no button.
  void pointer_to(int x, int y);
  // The pointer put at (x, y) of the screen and the left button clicked
  // there at once, with no motion between (as a pointer that jumps in).
  void click_at(int x, int y);

 private:
  int run(const std::vector<std::string>& argv);
  std::filesystem::path scratch_;
  std::string display_;
  pid_t server_ = -1;
  pid_t terminal_ = -1;
  std::string window_;
  int grabs_ = 0;
};

}  // namespace zolt::e2e

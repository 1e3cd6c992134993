// Test support: the files of a split as the tests make them and read them
// back: control-file bytes, part names, and what a folder holds.
#pragma once

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace zolt::testing {

// A control file's bytes: `name` in the 20-byte name field, then the last
// part number. A name of 20 bytes or more fills the field with no zero.
inline std::string control_bytes(const std::string& name, int last) {
  std::string bytes = name;
  bytes.resize(20, '\0');
  bytes.push_back(static_cast<char>(last));
  return bytes;
}

// "BASE.000" ... "BASE.250".
inline std::string part_name(const std::string& base, int n) {
  char number[16];
  std::snprintf(number, sizeof number, ".%03d", n);
  return base + number;
}

// The names in `folder`, sorted.
inline std::vector<std::string> listing(const std::filesystem::path& folder = ".") {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Every entry below `root`, by its path relative to it, sorted.
inline std::vector<std::string> tree_names(const std::filesystem::path& root) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    names.push_back(std::filesystem::relative(e.path(), root).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Every entry below `root`, by its path relative to it: a file's bytes, or
// what else it is; links and FIFOs are never followed or opened.
using FolderContents = std::map<std::string, std::string>;
inline FolderContents tree_contents(const std::filesystem::path& root = ".") {
  namespace fs = std::filesystem;
  FolderContents files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string name = fs::relative(e.path(), root).string();
    const fs::file_status status = e.symlink_status();
    if (fs::is_symlink(status)) {
      files[name] = "<link to " + fs::read_symlink(e.path()).string() + ">";
    } else if (fs::is_directory(status)) {
      files[name] = "<folder>";
    } else if (fs::is_regular_file(status)) {
      std::ifstream in(e.path(), std::ios::binary);
      files[name] = std::string(std::istreambuf_iterator<char>(in), {});
    } else {
      files[name] = "<special>";
    }
  }
  return files;
}

}  // namespace zolt::testing

/*
 * Adds one to a process-wide counter, then hands the arguments to the system call and its result
 * back unchanged.
 */
#include "platform/files/stat_calls.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>

namespace zolt {

namespace {

std::atomic<std::uint64_t> g_calls{0};

void count() {
  // Relaxed order is enough: concurrent additions are not lost, and no other data is ordered by
  // the count.
  g_calls.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

int stat_path(const char* path, struct stat* st) {
  // Counted first, so failed calls count too.
  count();
  return ::stat(path, st);
}

int lstat_path(const char* path, struct stat* st) {
  count();
  return ::lstat(path, st);
}

int stat_descriptor(int fd, struct stat* st) {
  count();
  return ::fstat(fd, st);
}

int stat_at(int folder_fd, const char* name, struct stat* st, int flags) {
  count();
  return ::fstatat(folder_fd, name, st, flags);
}

int access_at(int folder_fd, const char* name, int mode, int flags) {
  count();
  return ::faccessat(folder_fd, name, mode, flags);
}

std::uint64_t stat_calls_made() {
  return g_calls.load(std::memory_order_relaxed);
}

}  // namespace zolt

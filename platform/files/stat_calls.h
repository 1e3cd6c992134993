// The calls that look up a file's inode (stat and its kin: stat, lstat,
// fstat, fstatat, access), each made here and counted, so that what a split
// or a merge costs per part can be held by a test.
#pragma once

#include <sys/stat.h>

#include <cstdint>

namespace zolt {

int stat_path(const char* path, struct stat* st);
int lstat_path(const char* path, struct stat* st);
int stat_descriptor(int fd, struct stat* st);
int stat_at(int folder_fd, const char* name, struct stat* st, int flags);
int access_at(int folder_fd, const char* name, int mode, int flags);

// The calls above made by this process so far.
std::uint64_t stat_calls_made();

}  // namespace zolt

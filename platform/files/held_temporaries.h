// The temporary files of a commit and the lock that tells a live one from a
// leftover: a run holds its temporary under an exclusive lock (flock) from
// just after its creation until it is renamed or removed, so a temporary that
// no run holds was left by a run that ended without settling it (SIGKILL, a
// power loss), and the next commit onto the same target removes it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zolt {

// A temporary's name: "." TARGET ".partial-" and six characters of the alphabet.
inline constexpr std::string_view kTemporaryMark = ".partial-";
inline constexpr std::size_t kTemporarySuffixLength = 6;
inline constexpr std::string_view kTemporarySuffixAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// "." + target + ".partial-": what every temporary of `target` starts with.
std::string temporary_stem(std::string_view target);

// `name` is a temporary's name for `target`.
bool is_temporary_of(std::string_view name, std::string_view target);

// Takes the exclusive lock on the file open as `fd` through a descriptor of
// its own, which holds it until closed (the file's own descriptor may be
// closed first), and checks that `name` in the folder open as `folder_fd`
// still is that file (a sweep by another run may have removed it before the
// lock was taken). The holding descriptor, or -1 with errno EEXIST when the
// lock is another's or the name no longer the file's, and with the system's
// errno when no descriptor could be had to hold it by. A file system that keeps no such locks
// gives the descriptor unlocked: the temporary is still written, and no
// sweep there removes it (it cannot tell it from a leftover).
int hold_temporary(int folder_fd, const char* name, int fd);

// In the folder open as `folder_fd`: removes each temporary of `target` that
// is a regular file owned by this process's user and that no run holds. The
// names removed.
std::vector<std::string> remove_leftover_temporaries(int folder_fd, std::string_view target);

}  // namespace zolt

#include "platform/files/standard_streams.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace zolt {

namespace {

constexpr int kStandardDescriptors = 3;
constexpr const char* kNullDevice = "/dev/null";

bool is_closed(int fd) {
  return ::fcntl(fd, F_GETFD) == -1 && errno == EBADF;
}

}  // namespace

void claim_standard_descriptors() {
  for (int fd = 0; fd < kStandardDescriptors; ++fd) {
    if (!is_closed(fd)) continue;
    // open() takes the lowest free number: this very one, the lower ones
    // being open by now.
    const int opened = ::open(kNullDevice, O_RDWR);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

void fail_writes_beyond_the_size_limit() {
  ::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace zolt

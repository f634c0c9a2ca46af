// Linux only: the limit is the process's RLIMIT_FSIZE.
#include <signal.h>
#include <sys/resource.h>

#include <stdexcept>

#include "files.hpp"

namespace quivo::fixtures {

FileSizeLimit::FileSizeLimit(unsigned long bytes) {
  rlimit limit{};
  ::getrlimit(RLIMIT_FSIZE, &limit);
  previous_soft_ = limit.rlim_cur;
  // Without this the write past the limit would end the process (SIGXFSZ).
  previous_handler_ = ::signal(SIGXFSZ, SIG_IGN);
  limit.rlim_cur = bytes;
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) throw std::runtime_error("setrlimit failed");
}

FileSizeLimit::~FileSizeLimit() {
  rlimit limit{};
  ::getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = previous_soft_;
  ::setrlimit(RLIMIT_FSIZE, &limit);
  ::signal(SIGXFSZ, previous_handler_);
}

}  // namespace quivo::fixtures

#include "lib/ThreadChecker.hpp"

#include <cstdio>
#include <cstdlib>

namespace nerix::thread_check_detail {

void fail(const char* condition, const char* file, int line) {
  // Plain stdio: the logger may be what runs on the wrong thread.
  std::fprintf(stderr, "%s:%d: called on the wrong thread: %s does not hold\n", file, line,
               condition);
  std::fflush(stderr);
  std::abort();
}

}  // namespace nerix::thread_check_detail

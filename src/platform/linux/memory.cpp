/*
 * Returns free heap memory to the system under glibc; elsewhere it does nothing.
 */
#include "platform/memory.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace quivo::platform {

void release_free_memory() {
#if defined(__GLIBC__)
  ::malloc_trim(0);
#endif
}

}  // namespace quivo::platform

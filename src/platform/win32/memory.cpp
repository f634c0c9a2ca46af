/*
 * Merges free blocks of the process heap and decommits large ones.
 */
#include "platform/memory.hpp"

#include <windows.h>

namespace quivo::platform {

void release_free_memory() {
  ::HeapCompact(::GetProcessHeap(), 0);
}

}  // namespace quivo::platform

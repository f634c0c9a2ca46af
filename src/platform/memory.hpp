// The process's heap memory.
#pragma once

namespace quivo::platform {

// Hands the free room of the process's heaps back to the system, as far as the C library allows
// (Linux with glibc: malloc_trim, which returns the free pages of every thread's heap, also from
// the middle of a heap; Windows: the process heap is compacted). Work that allocates and frees a
// great deal (an index build) calls it when it ends, and on each of its threads before the thread
// ends, so that a long-running program does not keep that room.
void release_free_memory();

}  // namespace quivo::platform

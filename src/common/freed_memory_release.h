#pragma once

#include <qcoro/qcorotask.h>

namespace tarlo {

// Gives the pages that the allocator holds free back to the system. glibc
// returns freed memory by itself only from the top of a heap; what a closed
// page frees lies in holes between blocks that live on, and stays resident
// until malloc_trim walks the heaps and lets go of every whole free page.
// The walk takes milliseconds over a large heap, so it runs on a pool
// thread; requests made before a walk begins share that walk.
class FreedMemoryRelease {
public:
    // Ends once a walk that began after this call has ended.
    static QCoro::Task<void> request();
    // How many walks have ended in this process.
    static int completedWalks();
};

} // namespace tarlo

#pragma once

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace tarlo {

// Gives the pages that the allocator holds free back to the system. glibc
// returns freed memory by itself only from the top of a heap; what a closed
// page frees lies in holes between blocks that live on, and stays resident
// until malloc_trim walks the heaps and lets go of every whole free page.
// The walk takes milliseconds over a large heap, so it runs on a pool
// thread; requests made before a walk begins share that walk.
class FreedMemoryRelease {
public:
    // Something that keeps memory it can rebuild, such as a page cache that
    // refills from disk: before each walk it drops that memory, and the walk
    // begins once the task it returns has ended (its error ignored). It is
    // called on the thread that asked for the walk.
    using Source = std::function<QCoro::Task<void>()>;

    // Ends once a walk that began after this call has ended.
    static QCoro::Task<void> request();
    // How many walks have ended in this process.
    static int completedWalks();
    // No walk is asked for or under way: what was freed so far is back with
    // the system.
    static bool idle();
    // The source is asked before every walk until the returned handle goes.
    [[nodiscard]] static std::shared_ptr<void> addSource(Source source);
};

} // namespace tarlo

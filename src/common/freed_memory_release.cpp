#include "common/freed_memory_release.h"

#include "common/completer.h"

#include <QThreadPool>

#include <malloc.h>

#include <atomic>
#include <mutex>
#include <optional>

namespace tarlo {
namespace {

std::mutex mutex;
// The walk asked for and not yet begun.
std::optional<Completer<>> queued;
std::atomic<int> walks{0};

} // namespace

QCoro::Task<void> FreedMemoryRelease::request()
{
    Completer<> done;
    {
        std::lock_guard lock(mutex);
        if (!queued) {
            queued = Completer<>();
            QThreadPool::globalInstance()->start([] {
                Completer<> walk;
                {
                    std::lock_guard lock(mutex);
                    walk = *queued;
                    queued.reset();
                }
                malloc_trim(0);
                ++walks;
                walk.complete();
            });
        }
        done = *queued;
    }
    co_await done.wait();
}

int FreedMemoryRelease::completedWalks()
{
    return walks.load();
}

} // namespace tarlo

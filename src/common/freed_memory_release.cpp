#include "common/freed_memory_release.h"

#include "common/completer.h"
#include "common/detached_task.h"

#include <QThreadPool>

#include <malloc.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

namespace tarlo {
namespace {

std::mutex mutex;
// The walk asked for and not yet begun.
std::optional<Completer<>> queued;
std::atomic<int> walks{0};
// Walks asked for and not yet ended.
std::atomic<int> unfinished{0};
std::vector<std::weak_ptr<FreedMemoryRelease::Source>> sources;

QCoro::Task<void> dropThenWalk()
{
    std::vector<std::shared_ptr<FreedMemoryRelease::Source>> asked;
    {
        std::lock_guard lock(mutex);
        std::erase_if(sources, [](const auto& source) { return source.expired(); });
        for (const auto& source : sources) {
            if (auto held = source.lock()) {
                asked.push_back(std::move(held));
            }
        }
    }
    // Every source starts before any is awaited: what each drops is freed
    // side by side, and none is asked after an await it could have ended in.
    std::vector<QCoro::Task<void>> dropping;
    dropping.reserve(asked.size());
    for (const auto& source : asked) {
        dropping.push_back((*source)());
    }
    for (QCoro::Task<void>& drop : dropping) {
        try {
            co_await std::move(drop);
        } catch (...) {
            // What it could not drop stays; the walk goes on.
        }
    }
    QThreadPool::globalInstance()->start([] {
        Completer<> walk;
        {
            std::lock_guard lock(mutex);
            walk = *queued;
            queued.reset();
        }
        malloc_trim(0);
        ++walks;
        --unfinished;
        walk.complete();
    });
}

} // namespace

QCoro::Task<void> FreedMemoryRelease::request()
{
    Completer<> done;
    bool begins = false;
    {
        std::lock_guard lock(mutex);
        if (!queued) {
            queued = Completer<>();
            begins = true;
            ++unfinished;
        }
        done = *queued;
    }
    if (begins) {
        launchDetached(dropThenWalk(), QStringLiteral("releasing freed memory"));
    }
    co_await done.wait();
}

int FreedMemoryRelease::completedWalks()
{
    return walks.load();
}

bool FreedMemoryRelease::idle()
{
    return unfinished.load() == 0;
}

std::shared_ptr<void> FreedMemoryRelease::addSource(Source source)
{
    auto held = std::make_shared<Source>(std::move(source));
    std::lock_guard lock(mutex);
    sources.push_back(held);
    return held;
}

} // namespace tarlo

/*
 * Shares a limited number of cover loads between callers, joining callers with the same key into
 * one request. acquire queues or joins a request and waits for its start, then returns a lease;
 * the slot is freed when the last holder gives its lease back. Registered interest sets a key's
 * priority and, once it is gone, drops requests queued with it. Every change ends in pump, which
 * starts what the limits permit. Nothing here locks, so calls and lease releases must not run
 * concurrently.
 */
#include "features/cover_art/data/cover_art_load_coordinator.h"

#include "common/completer.h"
#include "common/operation_cancelled_exception.h"

#include <QHash>

#include <algorithm>
#include <utility>
#include <vector>

namespace tarlo {

CoverArtLoadCanceledException::CoverArtLoadCanceledException(const QString& key)
    : std::runtime_error(QStringLiteral("Cover art load canceled before network start: %1").arg(key).toStdString())
    , key_(key)
{
}

CoverArtLoadLease::CoverArtLoadLease(std::function<void()> release)
    : release_(std::move(release))
{
}

// Exchanging with an empty function leaves the source surely empty, so one holding is never given
// back twice.
CoverArtLoadLease::CoverArtLoadLease(CoverArtLoadLease&& other) noexcept
    : release_(std::exchange(other.release_, {}))
{
}

CoverArtLoadLease& CoverArtLoadLease::operator=(CoverArtLoadLease&& other) noexcept
{
    // Without this check, a self-move would give back the slot the lease still needs.
    if (this != &other) {
        release();
        release_ = std::exchange(other.release_, {});
    }
    return *this;
}

CoverArtLoadLease::~CoverArtLoadLease()
{
    release();
}

void CoverArtLoadLease::release()
{
    // The callback is cleared before it runs, so a second or nested release does nothing.
    if (auto callback = std::exchange(release_, {})) {
        callback();
    }
}

namespace {

int rankOf(CoverArtLoadPriority priority)
{
    switch (priority) {
    case CoverArtLoadPriority::critical:
        return 3;
    case CoverArtLoadPriority::visible:
        return 2;
    case CoverArtLoadPriority::background:
        break;
    }
    return 1;
}

struct InterestCounts {
    int critical = 0;
    int visible = 0;
    int background = 0;

    // Returns a reference so that += and -= change the stored count itself.
    int& of(CoverArtLoadPriority priority)
    {
        switch (priority) {
        case CoverArtLoadPriority::critical:
            return critical;
        case CoverArtLoadPriority::visible:
            return visible;
        case CoverArtLoadPriority::background:
            break;
        }
        return background;
    }
};

} // namespace

// Held through a shared pointer: a suspended acquire keeps it alive, while leases and interests
// refer to it weakly and do nothing once it is gone.
struct CoverArtLoadCoordinator::State {
    struct Request {
        QString key;
        qint64 sequence = 0;
        // Fixed when the request is created. A request queued without interest is never dropped
        // for lacking it, even if interest comes and goes later.
        bool queuedWithInterest = false;
        CoverArtLoadPriority priority = CoverArtLoadPriority::background;
        // Counts callers, both waiting and with a lease. It starts at 1 for the caller that
        // creates the request.
        int holders = 1;
        bool started = false;
        bool cancelled = false;
        // One per waiting holder: a holder that gives up leaves the others
        // waiting.
        std::vector<Completer<Unit>> waiters;
    };
    using RequestPtr = std::shared_ptr<Request>;

    int maxActive = 4;
    int reserve = 1;
    QHash<QString, InterestCounts> interests;
    // Holds queued and started requests alike, so a later caller for the same key can join either.
    QHash<QString, RequestPtr> scheduled;
    std::vector<RequestPtr> queue;
    std::vector<RequestPtr> active;
    qint64 nextSequence = 0;
    // Context of the cancel-token links of waiters.
    QObject context;

    // Slots open to visible and background loads together. With 4 slots and a reserve of 1 this is
    // 3; with 1 and 1 the lower bound still gives 1, so such loads are not shut out by the
    // reserve. The inner max keeps the clamp bounds in order.
    int nonCriticalLimit() const { return std::clamp(maxActive - reserve, 1, std::max(1, maxActive)); }
    // One less than the non-critical limit, but at least 1: with 4 slots and a reserve of 1, two
    // background loads leave a third slot for a visible one.
    int backgroundLimit() const { return std::clamp(nonCriticalLimit() - 1, 1, nonCriticalLimit()); }

    // The highest level with a positive count wins. No interest gives nullopt, which callers must
    // tell apart from background interest.
    std::optional<CoverArtLoadPriority> currentPriority(const QString& key) const
    {
        const auto found = interests.constFind(key);
        if (found == interests.cend()) {
            return std::nullopt;
        }
        if (found->critical > 0) {
            return CoverArtLoadPriority::critical;
        }
        if (found->visible > 0) {
            return CoverArtLoadPriority::visible;
        }
        if (found->background > 0) {
            return CoverArtLoadPriority::background;
        }
        return std::nullopt;
    }

    void refreshQueuedPriority(const QString& key)
    {
        const RequestPtr request = scheduled.value(key);
        // A started request keeps the priority it started with, so the counts in canStart don't
        // shift while it runs.
        if (!request || request->started || request->cancelled) {
            return;
        }
        // Without interest the last priority stays.
        if (const auto priority = currentPriority(key)) {
            request->priority = *priority;
        }
    }

    void removeFromQueue(const RequestPtr& request)
    {
        queue.erase(std::remove(queue.begin(), queue.end(), request), queue.end());
    }

    void cancelQueuedWithoutInterest()
    {
        // Iterates over a copy because removeFromQueue changes the queue inside the loop.
        const std::vector<RequestPtr> copy = queue;
        for (const RequestPtr& request : copy) {
            if (!request->queuedWithInterest || request->cancelled) {
                continue;
            }
            const auto counts = interests.constFind(request->key);
            const bool noInterest = counts == interests.cend()
                                    || (counts->critical <= 0 && counts->visible <= 0 && counts->background <= 0);
            if (!noInterest) {
                continue;
            }
            request->cancelled = true;
            removeFromQueue(request);
            // Removing the key lets the next acquire create a new request instead of joining this
            // cancelled one.
            if (scheduled.value(request->key) == request) {
                scheduled.remove(request->key);
            }
            const auto error = std::make_exception_ptr(CoverArtLoadCanceledException(request->key));
            for (const Completer<Unit>& waiter : std::exchange(request->waiters, {})) {
                waiter.completeError(error);
            }
        }
    }

    bool canStart(const Request& request) const
    {
        if (int(active.size()) >= maxActive) {
            return false;
        }
        if (request.priority == CoverArtLoadPriority::critical) {
            return true;
        }
        if (request.priority == CoverArtLoadPriority::background) {
            const auto backgroundActive = std::count_if(active.begin(), active.end(), [](const RequestPtr& r) {
                return r->priority == CoverArtLoadPriority::background;
            });
            // Background loads must pass this limit and the non-critical one below. With limits of
            // 2 and 3, one background and two visible loads already block another background load.
            if (backgroundActive >= backgroundLimit()) {
                return false;
            }
        }
        const auto nonCriticalActive = std::count_if(active.begin(), active.end(), [](const RequestPtr& r) {
            return r->priority != CoverArtLoadPriority::critical;
        });
        return nonCriticalActive < nonCriticalLimit();
    }

    void pump()
    {
        cancelQueuedWithoutInterest();
        // Each start changes the active counts, so the limits are checked again for every further
        // request.
        while (true) {
            std::stable_sort(queue.begin(), queue.end(), [](const RequestPtr& a, const RequestPtr& b) {
                const int rankA = rankOf(a->priority);
                const int rankB = rankOf(b->priority);
                // Higher rank first, then the order of arrival within a rank.
                return rankA != rankB ? rankA > rankB : a->sequence < b->sequence;
            });
            const auto next =
                std::find_if(queue.begin(), queue.end(), [this](const RequestPtr& r) { return canStart(*r); });
            if (next == queue.end()) {
                return;
            }
            // The copy keeps the request alive, since erase invalidates the iterator.
            const RequestPtr request = *next;
            queue.erase(next);
            request->started = true;
            active.push_back(request);
            // Completers resume their waiters through the event loop, after
            // this pump has finished.
            for (const Completer<Unit>& waiter : std::exchange(request->waiters, {})) {
                waiter.complete();
            }
        }
    }

    void releaseHolder(const RequestPtr& request)
    {
        request->holders -= 1;
        if (request->holders > 0) {
            return;
        }
        // Does nothing for a request that never started; removeFromQueue covers one whose waiters
        // all gave up.
        active.erase(std::remove(active.begin(), active.end(), request), active.end());
        removeFromQueue(request);
        // After a cancellation the key may already belong to a newer request, which must stay.
        if (scheduled.value(request->key) == request) {
            scheduled.remove(request->key);
        }
        pump();
    }
};

CoverArtLoadCoordinator::CoverArtLoadCoordinator(int maxActiveDownloads, int criticalReserve)
    : state_(std::make_shared<State>())
{
    state_->maxActive = maxActiveDownloads;
    state_->reserve = criticalReserve;
}

CoverArtLoadCoordinator::~CoverArtLoadCoordinator() = default;

int CoverArtLoadCoordinator::maxActiveDownloads() const
{
    return state_->maxActive;
}

int CoverArtLoadCoordinator::criticalReserve() const
{
    return state_->reserve;
}

int CoverArtLoadCoordinator::nonCriticalLimit() const
{
    return state_->nonCriticalLimit();
}

int CoverArtLoadCoordinator::backgroundLimit() const
{
    return state_->backgroundLimit();
}

QCoro::Task<CoverArtLoadLease> CoverArtLoadCoordinator::acquire(QString key, std::optional<CancellationToken> cancel)
{
    // The frame holds the state: the coordinator may go while this waits.
    const std::shared_ptr<State> state = state_;
    if (cancel) {
        cancel->throwIfCancelled(QStringLiteral("Cover art load"));
    }
    State::RequestPtr request = state->scheduled.value(key);
    const Completer<Unit> started;
    if (request) {
        // Joining adds a holder but takes no further slot; if the load has started, the wait ends
        // without queueing.
        request->holders += 1;
        if (request->started) {
            started.complete();
        } else {
            request->waiters.push_back(started);
        }
    } else {
        request = std::make_shared<State::Request>();
        request->key = key;
        request->priority = state->currentPriority(key).value_or(CoverArtLoadPriority::background);
        request->sequence = state->nextSequence++;
        request->queuedWithInterest = state->interests.contains(key);
        request->waiters.push_back(started);
        state->scheduled.insert(key, request);
        state->queue.push_back(request);
        state->pump();
    }

    // From here the caller holds one holding of the request; the lease (or,
    // before it exists, this guard) gives it back.
    const std::weak_ptr<State> weakState = state;
    auto releaseHolding = [weakState, request] {
        if (const auto live = weakState.lock()) {
            live->releaseHolder(request);
        }
    };
    // Built before the wait, so an exception on any path below gives the holding back.
    CoverArtLoadLease holding(releaseHolding);

    QMetaObject::Connection link;
    if (cancel) {
        link = cancel->onCancelled(&state->context, [started] {
            started.completeError(std::make_exception_ptr(OperationCancelledException(QStringLiteral("Cover art load"))));
        });
    }
    try {
        co_await started.wait();
    } catch (...) {
        // A dropped request or a waiter that gave up: the holding ends with
        // `holding` (a no-op for a request the coordinator already removed).
        QObject::disconnect(link);
        throw;
    }
    QObject::disconnect(link);
    // Cancellation can arrive after the slot was granted but before this coroutine resumes;
    // throwing here frees the slot through the guard.
    if (cancel && cancel->isCancelled()) {
        throw OperationCancelledException(QStringLiteral("Cover art load"));
    }
    // The lease is moved out, so the local one ends empty and releases nothing.
    co_return holding;
}

CoverArtLoadInterest CoverArtLoadCoordinator::registerInterest(const QString& key, CoverArtLoadPriority priority)
{
    state_->interests[key].of(priority) += 1;
    state_->refreshQueuedPriority(key);
    // A raised priority may start a queued load at once: with three non-critical loads in 4 slots
    // and a reserve of 1, a waiting key that turns critical takes the fourth.
    state_->pump();
    const std::weak_ptr<State> weakState = state_;
    return CoverArtLoadInterest([weakState, key, priority] {
        const auto state = weakState.lock();
        if (!state) {
            return;
        }
        const auto found = state->interests.find(key);
        if (found != state->interests.end()) {
            found->of(priority) -= 1;
            // Entries with no counts must go, because acquire takes the mere presence of a key as
            // interest. A leftover entry would get a new request cancelled by its first pump.
            if (found->critical + found->visible + found->background == 0) {
                state->interests.erase(found);
            }
        }
        state->cancelQueuedWithoutInterest();
        // Remaining interest may be lower: when the only critical interest ends and a visible one
        // stays, the queued request drops to visible.
        state->refreshQueuedPriority(key);
        state->pump();
    });
}

std::optional<CoverArtLoadPriority> CoverArtLoadCoordinator::currentPriority(const QString& key) const
{
    return state_->currentPriority(key);
}

// Counts requests, not callers: several leases on one key use one slot.
int CoverArtLoadCoordinator::activeCount() const
{
    return int(state_->active.size());
}

int CoverArtLoadCoordinator::queuedCount() const
{
    return int(state_->queue.size());
}

bool CoverArtLoadCoordinator::isStarted(const QString& key) const
{
    const auto request = state_->scheduled.value(key);
    return request && request->started;
}

// For a started request this is the priority it started with, which can differ from what
// currentPriority derives from the interests now.
std::optional<CoverArtLoadPriority> CoverArtLoadCoordinator::scheduledPriority(const QString& key) const
{
    const auto request = state_->scheduled.value(key);
    if (!request) {
        return std::nullopt;
    }
    return request->priority;
}

} // namespace tarlo

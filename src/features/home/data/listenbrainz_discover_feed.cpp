/*
 * Feeds the home screen with discover playlists, showing what is already known before anything is
 * fetched. A run settles the token and user name, aligns the shared state with the account, shows
 * the weekly cache and then starts the resolver. With a non-zero epoch the resolver starts at
 * once; with epoch 0 it waits for the library sync and possibly an idle delay. The state outlives
 * a single run and holds the last resolved and last presented lists, which serve as fallbacks when
 * a transfer fails. Awaits can outlast the run's right to continue, hence the repeated alive()
 * checks.
 */
#include "features/home/data/listenbrainz_discover_feed.h"

#include "api/external_http_client.h"
#include "api/listenbrainz_api_client.h"
#include "api/listenbrainz_weekly_playlists.h"
#include "common/app_logger.h"
#include "common/completer.h"
#include "common/error_description.h"
#include "common/operation_cancelled_exception.h"
#include "database/daos/cache_dao.h"
#include "features/server/domain/reachability_timer_source.h"
#include "features/server/data/secure_credential_store.h"

#include <qcoro/qcorotimer.h>


namespace tarlo {

namespace {

// Passed by value to the helper coroutines, so each owns its inputs across awaits, while all
// copies still reach the same state through the context's pointer.
struct Feed {
    ListenBrainzDiscoverFeedInputs in;
    ListenBrainzDiscoverEmit publish;

    ListenBrainzDiscoverState& state() const { return *in.context.state; }
    // Stricter than the test in show(), which ignores the feature switch. That difference lets an
    // empty list still go out after the feature was turned off.
    bool alive() const { return in.context.current() && in.featureAllowed(); }
    void show(ListenBrainzDiscoverPlaylists playlists) const
    {
        if (in.context.current()) {
            publish(std::move(playlists));
        }
    }
    void showEmpty() const { show(ListenBrainzDiscoverPlaylists()); }
    // Remembers the empty list besides showing it. An engaged but empty lastPresented still counts
    // as a fallback in handleResolverFailure, whereas showEmpty() leaves the state alone.
    void presentEmpty() const
    {
        state().lastPresented = ListenBrainzDiscoverPlaylists();
        showEmpty();
    }
};

// Text for the log only: patches "a", missing and "b" give "a,none,b", and no playlists give an
// empty string.
QString patchList(const ListenBrainzDiscoverPlaylists& playlists)
{
    QStringList patches;
    for (const ListenBrainzDiscoverPlaylist& playlist : playlists) {
        const QString patch = playlist.playlist.sourcePatch.value_or(QString());
        patches.append(patch.isEmpty() ? QStringLiteral("none") : patch);
    }
    return patches.join(u',');
}

// Rethrows to sort the exception by type. A cancelled request is deliberately not a transport
// failure, so it gets no fallback list.
bool isTransportFailure(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ExternalHttpException& transport) {
        return transport.kind() != ExternalHttpException::Kind::cancel;
    } catch (const ListenBrainzUnavailableException&) {
        // A body that is no answer counts as a failed transfer.
        return true;
    } catch (...) {
    }
    return false;
}

// A failed credential read looks the same as a missing token to the caller and so ends in an empty
// list; other exceptions pass through.
QCoro::Task<std::optional<QString>> readTokenOf(ListenBrainzDiscoverFeedInputs inputs)
{
    try {
        QCoro::Task<std::optional<QString>> pending = inputs.readToken();
        co_return co_await std::move(pending);
    } catch (const CredentialReadException&) {
        co_return std::nullopt;
    }
}

// The resolver's failures as the feed answers them: a refused token ends
// with an empty list, a failed transfer falls back to what is known.
QCoro::Task<void> handleResolverFailure(Feed feed, std::exception_ptr error)
{
    if (!feed.alive()) {
        co_return;
    }
    if (const std::optional<int> status = listenBrainzRejectedStatus(error)) {
        AppLogger::warning(QStringLiteral("ListenBrainz discover disabled: token rejected with status=%1.").arg(*status));
        QCoro::Task<void> write = feed.in.updateListenBrainz(false, false, std::nullopt, true);
        co_await std::move(write);
        feed.showEmpty();
        co_return;
    }
    // Anything that is neither a rejected token nor a failed transfer goes on to the caller.
    if (!isTransportFailure(error)) {
        std::rethrow_exception(error);
    }
    ListenBrainzDiscoverState& state = feed.state();
    // The last resolved list is preferred, then whatever was last presented, such as the weekly
    // cache. The error is thrown only when neither exists.
    if (state.lastResolved) {
        AppLogger::debug(QStringLiteral("ListenBrainz discover fetch failed: using cached playlists count=%1.")
                             .arg(state.lastResolved->size()));
        feed.show(*state.lastResolved);
        co_return;
    }
    if (state.lastPresented) {
        feed.show(*state.lastPresented);
        co_return;
    }
    std::rethrow_exception(error);
}

QCoro::Task<void> runResolver(Feed feed, bool background, ListenBrainzDiscoverPlaylists cached, QString userKey,
                              QString token, QString userName)
{
    // A separate copy for the sink to compare with, because cached itself is moved into the
    // resolver below.
    ListenBrainzDiscoverPlaylists comparedTo = cached;
    const bool hadCache = !cached.isEmpty();
    ListenBrainzDiscoverListSink sink = [feed, background, comparedTo, hadCache](ListenBrainzDiscoverPlaylists list) {
        if (!feed.in.context.current()) {
            return false;
        }
        // Applies only to a background run that began with cached lists on show, where an equal
        // list would redraw the same content. A foreground run emits each list.
        if (background && hadCache && sameListenBrainzDiscoverPlaylists(list, comparedTo)) {
            // Shows nothing new: kept, not emitted.
            feed.state().lastResolved = std::move(list);
            return true;
        }
        feed.state().lastPresented = list;
        feed.show(std::move(list));
        return true;
    };
    std::exception_ptr failure;
    try {
        QCoro::Task<void> run =
            resolveListenBrainzDiscoverPlaylists(feed.in.context, background, std::move(cached), !background, userKey,
                                                 token, userName, sink);
        co_await std::move(run);
    } catch (...) {
        // Kept for after the handler, since handling the failure needs a co_await and that is not
        // allowed inside a catch block.
        failure = std::current_exception();
    }
    if (failure) {
        co_await handleResolverFailure(feed, failure);
    }
}

} // namespace

// Returns normally whether the delay ran out or the token was cancelled, so the caller must check
// afterwards which it was.
QCoro::Task<void> waitOrCancel(std::shared_ptr<ReachabilityTimerSource> timers, std::chrono::milliseconds delay,
                               CancellationToken cancel)
{
    if (cancel.isCancelled()) {
        co_return;
    }
    if (delay.count() <= 0) {
        // One turn of the event loop, whatever clock the timers run on.
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        co_return;
    }
    Completer<Unit> done;
    // Held in a local so that the timer exists until the wait is over; discarding the returned
    // pointer would destroy it at once.
    std::unique_ptr<ScheduledTimer> timer = timers->start(delay, false, [done] { done.complete(); });
    // Ties the cancellation handler to an object that ends with this coroutine.
    QObject context;
    cancel.onCancelled(&context, [done] { done.complete(); });
    co_await done.wait();
}

QCoro::Task<void> runListenBrainzDiscoverFeed(ListenBrainzDiscoverFeedInputs inputs, ListenBrainzDiscoverEmit publish)
{
    Feed feed{std::move(inputs), std::move(publish)};
    ListenBrainzDiscoverState& state = feed.state();
    // Refers into feed, so it can be taken only after the inputs were moved there. The coroutine
    // frame keeps feed in place across the awaits.
    ListenBrainzDiscoverContext& context = feed.in.context;

    // Forgets the remembered lists as well, so they cannot come back as a fallback. With stateUser
    // unset, the next allowed run fails the user comparison below and resets the state.
    if (!feed.in.featureAllowed()) {
        state.lastResolved.reset();
        state.lastPresented.reset();
        state.stateUser.reset();
        feed.showEmpty();
        co_return;
    }

    const QString token = (co_await readTokenOf(feed.in)).value_or(QString()).trimmed();
    if (!feed.alive()) {
        co_return;
    }
    if (token.isEmpty()) {
        feed.presentEmpty();
        co_return;
    }

    QString userName = feed.in.userName.value_or(QString()).trimmed();
    // A token not marked valid, or one without a user name, has to be validated again. Offline
    // that is impossible, so the run ends empty before the weekly cache is looked at.
    if (!feed.in.tokenValid || userName.isEmpty()) {
        if (feed.in.offline) {
            feed.presentEmpty();
            co_return;
        }
        ListenBrainzTokenDetails details;
        try {
            QCoro::Task<ListenBrainzTokenDetails> pending = context.listenBrainz->validateToken(token, context.cancel);
            details = co_await std::move(pending);
        } catch (...) {
            AppLogger::debug(QStringLiteral("ListenBrainz discover skipped: token revalidation failed: %1")
                                 .arg(errorText(std::current_exception())));
            // Unlike a resolver failure, a failed validation is never thrown: a live run presents
            // an empty list and a replaced one just ends.
            if (feed.alive()) {
                feed.presentEmpty();
            }
            co_return;
        }
        if (!feed.alive()) {
            co_return;
        }
        if (!details.valid) {
            feed.presentEmpty();
            co_return;
        }
        const QString validated = details.userName.value_or(QString()).trimmed();
        if (validated.isEmpty()) {
            feed.showEmpty();
            co_return;
        }
        QCoro::Task<void> store = feed.in.updateListenBrainz(true, std::nullopt, validated, false);
        co_await std::move(store);
        // The stored settings do not alter this local, so the validated name is set here for the
        // rest of the run.
        userName = validated;
    }

    // Lower case makes "Ann" and "ann" one account for the state and the weekly cache; the
    // resolver receives the original spelling as well.
    const QString userKey = userName.toLower();
    if (state.stateEpoch != feed.in.epoch || state.stateUser != userKey) {
        state.resetForAccount(feed.in.epoch, userKey);
    }

    ListenBrainzDiscoverPlaylists cached;
    // In a later epoch without a pending rematch the weekly cache is not read, so cached stays
    // empty and the steps below treat it as a miss.
    if (feed.in.epoch == 0 || state.rematchPending) {
        QCoro::Task<QList<WeeklyPlaylistCacheEntry>> load = context.cache->loadWeeklyPlaylists(*context.library, userKey);
        cached = weeklyDiscoverPlaylists(co_await std::move(load));
    }
    if (!feed.alive()) {
        co_return;
    }
    AppLogger::debug(QStringLiteral("ListenBrainz discover weekly cache %1: count=%2 sourcePatches=%3.")
                         .arg(cached.isEmpty() ? QStringLiteral("miss") : QStringLiteral("hit"))
                         .arg(cached.size())
                         .arg(patchList(cached)));
    if (!cached.isEmpty()) {
        state.lastPresented = cached;
        feed.show(cached);
    }

    if (feed.in.offline) {
        AppLogger::debug(QStringLiteral("ListenBrainz discover offline: using cached playlists count=%1.")
                             .arg(state.lastResolved ? state.lastResolved->size() : cached.size()));
        // What was resolved earlier comes before the weekly cache. Without either, an empty list
        // is still emitted, so the screen gets an answer.
        if (state.lastResolved) {
            feed.show(*state.lastResolved);
        } else {
            feed.show(cached);
        }
        co_return;
    }

    if (feed.in.epoch != 0) {
        // A resolved list still held in the state is shown again without a fetch, unless a rematch
        // is pending.
        if (!state.rematchPending && state.lastResolved) {
            feed.show(*state.lastResolved);
            co_return;
        }
        if (cached.isEmpty()) {
            // Also remembered, so that a list has been presented before the resolver starts.
            state.lastPresented = listenBrainzDiscoverPlaceholders();
            feed.show(listenBrainzDiscoverPlaceholders());
        }
        AppLogger::debug(QStringLiteral("ListenBrainz discover manual refresh bypassed startup sync gate: epoch=%1.")
                             .arg(feed.in.epoch));
        co_await runResolver(feed, false, cached, userKey, token, userName);
        co_return;
    }

    AppLogger::debug(QStringLiteral("ListenBrainz discover background resolver scheduled: user=%1 epoch=%2.")
                         .arg(userKey, QString::number(feed.in.epoch)));
    co_await feed.in.wait(std::chrono::milliseconds(0));
    if (!feed.alive()) {
        co_return;
    }
    if (cached.isEmpty()) {
        state.lastPresented = listenBrainzDiscoverPlaceholders();
        feed.show(listenBrainzDiscoverPlaceholders());
    }
    LibrarySyncState sync = feed.in.syncState();
    // Any status other than running opens the gate, whatever the outcome of the sync. The alive()
    // test in the loop keeps a replaced run from polling on.
    while (sync.status == LibrarySyncStatus::running) {
        co_await feed.in.wait(kListenBrainzDiscoverSyncPoll);
        if (!feed.alive()) {
            co_return;
        }
        sync = feed.in.syncState();
    }
    AppLogger::debug(QStringLiteral("ListenBrainz discover sync gate opened: status=%1 stage=%2.")
                         .arg(syncEnumText(sync.status), syncEnumText(sync.stage)));
    // The idle delay applies only while cached lists are on show. With placeholders, or with
    // skipIdleDelay set, the delay is 0.
    const std::chrono::milliseconds delay =
        !cached.isEmpty() && !state.skipIdleDelay ? feed.in.idleDelay : std::chrono::milliseconds(0);
    co_await feed.in.wait(delay);
    if (!feed.alive()) {
        co_return;
    }
    // Cleared only after the wait, so a run that ends during it leaves the flag for the next one.
    state.skipIdleDelay = false;
    co_await runResolver(feed, true, cached, userKey, token, userName);
}

} // namespace tarlo

// The library sync controller's artists on demand: one targeted sync per
// artist and signed-in server, shared by concurrent requests.

#include "features/library/data/library_sync_controller.h"

#include "database/daos/library_dao.h"
#include "database/database_errors.h"
#include "database/tarlo_database.h"

namespace tarlo {

namespace {

// The first result of the artist's visible albums.
QCoro::Task<qint64> visibleArtistAlbumCount(TarloDatabase& database, QString artistId)
{
    // The watch lives in the coroutine frame until the count is returned, and both connections use
    // it as context, so they end with it. A failed query reaches the caller as a
    // DatabaseException.
    LibraryDao& dao = database.libraryDao();
    std::unique_ptr<Watch<QList<AlbumsTableData>>> watch = dao.watchArtistAlbums(std::move(artistId));
    Watch<QList<AlbumsTableData>>* raw = watch.get();
    const Completer<Unit> first;
    QObject::connect(raw, &WatchQuery::updated, raw, [first] { first.complete(); });
    QObject::connect(raw, &WatchQuery::failed, raw, [first, raw] {
        first.completeError(std::make_exception_ptr(DatabaseException(raw->errorText())));
    });
    // The signals are connected before this check, so a first result is either already here or
    // will complete the wait.
    if (!raw->value()) {
        co_await first.wait();
    }
    co_return raw->value() ? qint64(raw->value()->size()) : 0;
}

} // namespace

// Runs still going on keep their own completer, so their waiters are still answered; the raised
// generation stops them from writing into the cleared sets.
void LibrarySyncController::resetArtistHydrations()
{
    ++artistHydrationGeneration_;
    artistHydrations_.clear();
    hydratedArtistIds_.clear();
    emptyArtistIds_.clear();
}

// Returns none for a blank id and also when the run found no sync necessary or had no engine.
// Errors of the shared run are rethrown to its waiters.
QCoro::Task<std::optional<LibrarySyncState>> LibrarySyncController::hydrateArtist(QString artistId)
{
    const QString id = artistId.trimmed();
    if (id.isEmpty()) {
        co_return std::nullopt;
    }
    if (const auto running = artistHydrations_.constFind(id); running != artistHydrations_.cend()) {
        // The completer is copied out because the iterator may not survive changes to the map
        // during the wait.
        const Completer<std::optional<LibrarySyncState>> shared = *running;
        co_return co_await shared.wait();
    }
    const Completer<std::optional<LibrarySyncState>> mine;
    // Registered before the run starts: a QCoro task runs at once up to its first suspension, and
    // the run removes this entry when it ends.
    artistHydrations_.insert(id, mine);
    trackTask(runArtistHydration(id, mine), QStringLiteral("Artist hydration"));
    co_return co_await mine.wait();
}

QCoro::Task<void> LibrarySyncController::runArtistHydration(QString id,
                                                            Completer<std::optional<LibrarySyncState>> mine)
{
    const std::shared_ptr<bool> alive = alive_;
    const qint64 generation = artistHydrationGeneration_;
    std::exception_ptr failure;
    std::optional<LibrarySyncState> result;
    try {
        LibraryDao& dao = database_.libraryDao();
        const std::optional<ArtistsTableData> row = co_await dao.getArtistById(id);
        const qint64 albums = *alive ? co_await visibleArtistAlbumCount(database_, id) : 0;
        bool needed = *alive && generation == artistHydrationGeneration_;
        // Skipping needs a known album count that the visible albums reach, plus an earlier
        // hydration or an offline server. With a count of 12, 12 visible albums still sync the
        // first time online, and 11 sync even after a hydration.
        if (needed && row && row->albumCount && albums >= *row->albumCount
            && (hydratedArtistIds_.contains(id) || reachability() == ServerReachabilityStatus::offline)) {
            needed = false;
        }
        if (needed && readEngine_ && readEngine_()) {
            LibrarySyncTarget target{LibrarySyncTargetKind::artist, id};
            const LibrarySyncState state = co_await syncTarget(std::move(target));
            if (*alive && generation == artistHydrationGeneration_ && state.status == LibrarySyncStatus::succeeded) {
                hydratedArtistIds_.insert(id);
            }
            // Called even when the generation has moved on, since recordArtistHydration compares
            // it again after its own wait.
            if (*alive) {
                co_await recordArtistHydration(id, state, generation);
            }
            result = state;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // After a reset, a newer request may have registered its own completer under this id, so the
    // entry goes only if it is still this run's. It goes before completion, so a waiter that asks
    // again starts a new run.
    if (*alive && artistHydrations_.contains(id) && artistHydrations_.value(id) == mine) {
        artistHydrations_.remove(id);
    }
    // Completed even when the controller is gone, or the waiters would hang. The error goes to
    // them and not to the tracked task.
    if (failure) {
        mine.completeError(failure);
    } else {
        mine.complete(result);
    }
}

void LibrarySyncController::prefetchArtist(QString artistId)
{
    // The controller and id are parameters, not captures: they are copied into the coroutine
    // frame, while the lambda itself dies when prefetchArtist returns.
    auto prefetch = [](LibrarySyncController* self, QString id) -> QCoro::Task<void> {
        co_await self->hydrateArtist(std::move(id));
    };
    trackTask(prefetch(this, std::move(artistId)), QStringLiteral("Artist prefetch"));
}

// Syncs regardless of earlier hydrations and without joining a running one. A blank id returns the
// current state unchanged.
QCoro::Task<LibrarySyncState> LibrarySyncController::refreshArtist(QString artistId)
{
    const QString id = artistId.trimmed();
    if (id.isEmpty()) {
        co_return LibrarySyncState(state_);
    }
    const std::shared_ptr<bool> alive = alive_;
    // Taken before the sync, so a reset during it keeps the outcome out of the new session's empty
    // marks.
    const qint64 generation = artistHydrationGeneration_;
    LibrarySyncTarget target{LibrarySyncTargetKind::artist, id};
    const LibrarySyncState state = co_await syncTarget(std::move(target));
    if (*alive) {
        co_await recordArtistHydration(id, state, generation);
    }
    co_return state;
}

QCoro::Task<void> LibrarySyncController::recordArtistHydration(QString artistId, LibrarySyncState state,
                                                               qint64 generation)
{
    // An unsuccessful sync says nothing about whether the artist is empty, so the earlier mark
    // stays.
    if (state.status != LibrarySyncStatus::succeeded) {
        co_return;
    }
    const std::shared_ptr<bool> alive = alive_;
    const qint64 albums = co_await visibleArtistAlbumCount(database_, artistId);
    if (!*alive || generation != artistHydrationGeneration_) {
        co_return;
    }
    if (albums > 0) {
        emptyArtistIds_.remove(artistId);
    } else {
        emptyArtistIds_.insert(artistId);
    }
}

} // namespace tarlo

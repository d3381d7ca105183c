/*
 * Builds a name index over the artist rows and keeps it until its generation number is out of
 * date. When the numbers match, current() waits on the build in hand; otherwise it puts a new one
 * there and runs it detached. Changes only raise the number, so rebuilding waits for the next
 * current(). The state is shared by pointer, so a running build can outlast the cache, and it has
 * no lock, so its users must stay on one thread.
 */
#include "database/daos/library_artist_name_index_cache.h"

#include "common/detached_task.h"
#include "database/daos/library_dao_indexes.h"
#include "database/tarlo_database.h"

#include <QObject>

#include <exception>
#include <utility>

namespace tarlo {

// The count matters only when the external flags agree: a local row with 0 albums beats an
// external one with 12. The id decides ties, so the order of the rows does not.
bool isPreferredArtistRow(const ArtistsTableData& row, const ArtistsTableData& current)
{
    if (row.isExternal != current.isExternal) {
        return !row.isExternal;
    }
    const qint64 rowAlbums = row.albumCount.value_or(0);
    const qint64 currentAlbums = current.albumCount.value_or(0);
    if (rowAlbums != currentAlbums) {
        return rowAlbums > currentAlbums;
    }
    return row.id < current.id;
}

QCoro::Task<ArtistNameIndexPtr> buildLibraryArtistNameIndex(QList<ArtistsTableData> rows)
{
    QStringList names;
    names.reserve(rows.size());
    for (const ArtistsTableData& row : rows) {
        names.append(row.name);
    }
    auto keysOf = [names]() {
        QList<ArtistNameKeys> keys;
        keys.reserve(names.size());
        for (const QString& name : names) {
            keys.append(artistNameKeysOf(name));
        }
        return keys;
    };
    // Not a conditional expression around co_await: g++ 12 miscompiles it.
    QList<ArtistNameKeys> keys;
    // Exactly 64 names stay on this thread. Either way the keys come back in name order, which the
    // pairing of rows[i] with keys[i] below relies on.
    if (names.size() > LibraryArtistNameIndexCache::kNamesOnCallingThread) {
        keys = co_await library_dao_detail::onWorker(keysOf);
    } else {
        keys = keysOf();
    }
    auto index = std::make_shared<ArtistNameIndex>();
    index->nameOf = [](const ArtistsTableData& row) { return row.name; };
    for (qsizetype i = 0; i < rows.size(); ++i) {
        index->add(rows[i], keys[i], &isPreferredArtistRow);
    }
    co_return index;
}

struct LibraryArtistNameIndexCache::State {
    Loader loader;
    qint64 generation = 0;
    struct Build {
        Completer<ArtistNameIndexPtr> index;
        qint64 generation = 0;
    };
    // Stays set after the build finishes, as the kept index.
    std::optional<Build> inHand;
};

LibraryArtistNameIndexCache::LibraryArtistNameIndexCache(Loader loader, TarloDatabase* database)
    : state_(std::make_shared<State>())
{
    state_->loader = std::move(loader);
    if (database) {
        // Every result counts, the first too: a change committed before the
        // watch first ran is told by that run alone.
        auto watch = database->watch<int>({ArtistsTable::info()}, [](Connection&) { return 0; });
        std::weak_ptr<State> weak = state_;
        QObject::connect(watch.get(), &WatchQuery::updated, watch.get(), [weak] {
            if (const auto state = weak.lock()) {
                ++state->generation;
            }
        });
        artistsWatch_ = std::move(watch);
    }
}

// Defined here because WatchQuery is incomplete in the header, where the unique_ptr could not
// delete it.
LibraryArtistNameIndexCache::~LibraryArtistNameIndexCache() = default;

QCoro::Task<ArtistNameIndexPtr> LibraryArtistNameIndexCache::current()
{
    std::shared_ptr<State> state = state_;
    if (!state->inHand || state->inHand->generation != state->generation) {
        Completer<ArtistNameIndexPtr> index;
        // Stored before the build starts, so a second caller joins it. If the generation goes from
        // 3 to 4 during the load, those waiting still get the index for 3 and the next call builds
        // anew.
        state->inHand = State::Build{index, state->generation};
        // Takes parameters instead of captures: a coroutine copies its parameters into its frame,
        // while captures would die with the lambda.
        auto build = [](std::shared_ptr<State> state, Completer<ArtistNameIndexPtr> index) -> QCoro::Task<void> {
            try {
                QList<ArtistsTableData> rows = co_await state->loader();
                index.complete(co_await buildLibraryArtistNameIndex(std::move(rows)));
            } catch (...) {
                // A newer build may be in hand by now, and a late failure must not remove it. The
                // reset comes before the error is passed on, so a caller that retries starts
                // afresh.
                if (state->inHand && state->inHand->index == index) {
                    state->inHand.reset();
                }
                index.completeError(std::current_exception());
            }
        };
        launchDetached(build(state, index), QStringLiteral("Artist name index build"));
        co_return co_await index.wait();
    }
    // Copied, since inHand can be replaced or reset during the wait.
    const Completer<ArtistNameIndexPtr> held = state->inHand->index;
    co_return co_await held.wait();
}

qint64 LibraryArtistNameIndexCache::invalidate()
{
    return state_->generation++;
}

qint64 LibraryArtistNameIndexCache::generation() const
{
    return state_->generation;
}

} // namespace tarlo

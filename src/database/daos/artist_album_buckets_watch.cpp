/*
 * Chains two database watches into throttled loads. The artist row's watch supplies the name, and
 * a new name rebuilds the watch on albums and songs, whose updates reach tick(). From there load()
 * starts a detached runLoad(), either at once or when the window closes. The generation counter,
 * raised by both a new name and a new load, lets a finished load see that it is out of date.
 */
#include "database/daos/artist_album_buckets_watch.h"

#include "common/detached_task.h"
#include "common/error_description.h"
#include "common/lifetime_guard.h"
#include "database/tables/albums_table.h"
#include "database/tables/songs_table.h"

namespace tarlo {

ArtistAlbumBucketsWatch::ArtistAlbumBucketsWatch(TarloDatabase& database, LibraryDao& library, QString artistId,
                                                 ArtistAlbumBucketsLoader load)
    : database_(database)
    , artistId_(artistId.trimmed())
    , load_(std::move(load))
{
    window_.setSingleShot(true);
    window_.setInterval(kThrottleMs);
    connect(&window_, &QTimer::timeout, this, &ArtistAlbumBucketsWatch::windowClosed);
    if (artistId_.isEmpty()) {
        // Queued to the event loop, so the creator has time to connect to updated() before it is
        // emitted.
        QTimer::singleShot(0, this, [this] {
            value_ = ArtistAlbumBuckets::empty();
            Q_EMIT updated();
        });
        return;
    }
    artist_ = library.watchArtistById(artistId_);
    connect(artist_.get(), &WatchQuery::updated, this, &ArtistAlbumBucketsWatch::artistChanged);
    connect(artist_.get(), &WatchQuery::failed, this, [this] {
        errorText_ = artist_->errorText();
        Q_EMIT failed();
    });
}

ArtistAlbumBucketsWatch::~ArtistAlbumBucketsWatch() = default;

void ArtistAlbumBucketsWatch::artistChanged()
{
    const auto& row = artist_->value();
    const std::optional<QString> name =
        row && *row ? std::optional<QString>((*row)->name) : std::optional<QString>();
    // The outer optional says whether any name was seen, the inner one whether the artist has a
    // row. A missing artist on the first run therefore still goes on to load.
    if (name_ && *name_ == name) {
        return;
    }
    name_ = name;
    // A new name starts over: the old listener, window and loads are done.
    ++generation_;
    window_.stop();
    pendingTick_ = false;
    // Its first run is the immediate tick; later runs follow commits that
    // touched either table.
    tables_ = database_.watch<int>({AlbumsTable::info(), SongsTable::info()}, [](Connection&) { return 0; });
    connect(tables_.get(), &WatchQuery::updated, this, &ArtistAlbumBucketsWatch::tick);
}

void ArtistAlbumBucketsWatch::tick()
{
    if (window_.isActive()) {
        pendingTick_ = true;
        return;
    }
    load();
    window_.start();
}

void ArtistAlbumBucketsWatch::windowClosed()
{
    if (!pendingTick_) {
        return;
    }
    pendingTick_ = false;
    load();
    // The window opens again after a late load, so changes at 0, 100 and 200 ms load at 0 and
    // about 250 ms, and the next load waits for about 500 ms.
    window_.start();
}

void ArtistAlbumBucketsWatch::load()
{
    ++generation_;
    ++loads_;
    launchDetached(runLoad(generation_, artistId_, name_.value_or(std::nullopt)),
                   QStringLiteral("Artist album buckets load"));
}

QCoro::Task<void> ArtistAlbumBucketsWatch::runLoad(quint64 generation, QString id, std::optional<QString> name)
{
    try {
        ArtistAlbumBuckets buckets = co_await guardedAwait(this, load_(std::move(id), std::move(name)));
        // A superseded result is dropped before it can touch the value or the error text.
        if (generation != generation_) {
            co_return;
        }
        errorText_.clear();
        if (value_ && *value_ == buckets) {
            co_return;
        }
        value_ = std::move(buckets);
        Q_EMIT updated();
    } catch (const ContextGoneException&) {
        // The watch itself is gone here, so no member may be used.
        throw;
    } catch (...) {
        if (generation != generation_) {
            co_return;
        }
        errorText_ = tarlo::errorText(std::current_exception());
        Q_EMIT failed();
    }
}

} // namespace tarlo

/*
 * Builds an artist's selection in stages, starting from the stored songs and growing as albums are
 * synced. resolve() loads a snapshot, publishes it, fills incomplete albums, then syncs the artist
 * and does the same for whatever that brought. A Resolution in its frame carries the snapshot,
 * callbacks and failures through the helpers, which borrow it by reference. Each published
 * selection is awaited, so the receiver finishes a batch before the next step, and isCurrent is
 * asked again after suspensions so that a stale run stops. StorageRoots separately tests whether a
 * path lies below given folders.
 */
#include "features/library/data/artist_playback_resolver.h"

#include <QDir>
#include <QFileInfo>

namespace tarlo {

// The rows stay in songs; only their ids join the unavailable set.
ArtistPlaybackSelection ArtistPlaybackSelection::withUnavailableSongs(const QList<SongsTableData>& rows) const
{
    ArtistPlaybackSelection copy = *this;
    for (const SongsTableData& row : rows) {
        copy.unavailableSongIds.insert(row.id);
    }
    return copy;
}

ArtistPlaybackSelection ArtistPlaybackSelection::copyWithSongs(QList<SongsTableData> rows) const
{
    ArtistPlaybackSelection copy = *this;
    copy.songs = std::move(rows);
    return copy;
}

// An album needs its hydrated flag and at least the stated number of songs: 11 stored of 12 is
// incomplete, 13 is complete. Without a stated count the flag alone decides.
QSet<QString> completeAlbumIds(const ArtistPlaybackSnapshot& snapshot)
{
    QHash<QString, qint64> counted;
    for (const SongsTableData& song : snapshot.songs) {
        if (song.albumId) {
            ++counted[*song.albumId];
        }
    }
    QSet<QString> complete;
    for (const AlbumsTableData& album : snapshot.albums) {
        if (album.songsHydrated && (!album.songCount || counted.value(album.id) >= *album.songCount)) {
            complete.insert(album.id);
        }
    }
    return complete;
}

// Looks up the roots on disk at each call; for many paths, one StorageRoots does that work once.
bool pathInsideRoots(const QString& path, const QStringList& roots)
{
    return StorageRoots(roots).contains(path);
}

// Roots are resolved here, not in contains(). One that does not exist yet keeps an empty resolved
// form, so existing paths below it are refused until the object is built anew.
StorageRoots::StorageRoots(const QStringList& roots)
{
    for (const QString& root : roots) {
        // An empty root would turn into "/" below and match any absolute Unix path.
        if (root.trimmed().isEmpty()) {
            continue;
        }
        const QFileInfo info(root);
        // The closing slash keeps "/music" from matching "/music2/a.mp3"; it also means that the
        // root itself is not inside.
        roots_.append({QDir::cleanPath(QDir::fromNativeSeparators(root)) + QLatin1Char('/'),
                       info.exists() ? info.canonicalFilePath() + QLatin1Char('/') : QString()});
    }
}

bool StorageRoots::contains(const QString& path) const
{
    if (path.trimmed().isEmpty()) {
        return false;
    }
    // Cleaning folds ".." first, so "/music/../etc/x" is compared as "/etc/x".
    const QString clean = QDir::cleanPath(QDir::fromNativeSeparators(path));
    const QFileInfo info(clean);
    // A path that does not exist has no links to resolve and is judged by its spelling alone.
    const QString real = info.exists() ? info.canonicalFilePath() : QString();
    for (const Root& root : roots_) {
        // Both as written and once links are resolved: a link inside the
        // root must not lead out of it.
        const bool written = clean.startsWith(root.written);
        const bool resolved = real.isEmpty() || (!root.resolved.isEmpty() && real.startsWith(root.resolved));
        if (written && resolved) {
            return true;
        }
    }
    return false;
}

namespace {

// One resolution's state.
struct Resolution {
    const ArtistPlaybackResolver& resolver;
    ArtistPlaybackResolver::IsCurrent isCurrent;
    ArtistPlaybackResolver::OnProgress onProgress;
    ArtistPlaybackResolver::OnSelection onSelection;
    ArtistPlaybackSnapshot snapshot;
    bool metadataComplete = false;
    QSet<QString> failedAlbumIds;
    // The song count each album had when it was tried, which lets the second pass retry only
    // albums whose count has changed since.
    QHash<QString, std::optional<qint64>> attemptedSongCounts;
};

// Derives the selection from the current snapshot and waits until the receiver has dealt with it.
// Callers check isCurrent themselves afterwards, as the run may turn stale during that wait.
QCoro::Task<std::optional<ArtistPlaybackSelection>> publish(Resolution& run)
{
    if (!run.isCurrent()) {
        co_return std::nullopt;
    }
    const QSet<QString> complete = completeAlbumIds(run.snapshot);
    // A failed album stays unresolved even if the stored songs make it look complete.
    QSet<QString> unresolved = run.failedAlbumIds;
    for (const AlbumsTableData& album : run.snapshot.albums) {
        if (!complete.contains(album.id)) {
            unresolved.insert(album.id);
        }
    }
    const bool offline = run.resolver.isOffline && run.resolver.isOffline();
    QSet<QString> unavailable;
    if (offline && !run.snapshot.songs.isEmpty()) {
        QSet<QString> playable;
        // Without this hook the set stays empty, so offline all songs count as unavailable.
        if (run.resolver.playableOffline) {
            playable = co_await run.resolver.playableOffline(run.snapshot.songs);
        }
        if (!run.isCurrent()) {
            co_return std::nullopt;
        }
        for (const SongsTableData& song : run.snapshot.songs) {
            if (!playable.contains(song.id)) {
                unavailable.insert(song.id);
                if (song.albumId) {
                    // One unplayable song is enough: an album with 9 of 10 songs playable offline
                    // is not counted as completed.
                    unresolved.insert(*song.albumId);
                }
            }
        }
    }
    ArtistPlaybackSelection selection;
    selection.songs = run.snapshot.songs;
    selection.totalAlbums = int(run.snapshot.albums.size());
    for (const AlbumsTableData& album : run.snapshot.albums) {
        if (complete.contains(album.id) && !unresolved.contains(album.id)) {
            ++selection.completedAlbums;
        }
    }
    selection.unresolvedAlbumIds = unresolved;
    selection.metadataComplete = run.metadataComplete;
    selection.offline = offline;
    selection.unavailableSongIds = unavailable;
    if (run.onProgress) {
        run.onProgress({selection.completedAlbums, selection.totalAlbums});
    }
    co_await run.onSelection(selection);
    co_return selection;
}

// Works on a copy, so an exception from loadAlbum leaves run.snapshot as it was. Unlike a failed
// sync, it ends the whole resolution.
QCoro::Task<ArtistPlaybackSnapshot> refreshed(Resolution& run, QStringList albumIds)
{
    ArtistPlaybackSnapshot snapshot = run.snapshot;
    for (const QString& id : albumIds) {
        const AlbumPlaybackData album = co_await run.resolver.loadAlbum(id);
        snapshot = snapshot.withAlbumSongs(id, album.album, album.songs);
    }
    co_return snapshot;
}

QCoro::Task<bool> syncSucceeded(const ArtistPlaybackResolver& resolver, LibrarySyncTarget target)
{
    try {
        const LibrarySyncState state = co_await resolver.syncTarget(std::move(target));
        co_return state.status == LibrarySyncStatus::succeeded;
    } catch (...) {
        // A failed sync only leaves the album (or the artist) unresolved.
        co_return false;
    }
}

// Syncs the incomplete albums one after another and publishes in groups, so that quick syncs do
// not each cause a queue change.
QCoro::Task<void> hydrateAlbums(Resolution& run)
{
    // A copy, because the loop replaces run.snapshot while iterating.
    const QList<AlbumsTableData> albums = run.snapshot.albums;
    auto started = run.resolver.now();
    QStringList pending;
    // With no songs yet, the first result is published without waiting for the interval.
    bool publishNow = run.snapshot.songs.isEmpty();
    bool held = false;
    // Worked out again only when the snapshot changes.
    QSet<QString> complete = completeAlbumIds(run.snapshot);
    for (const AlbumsTableData& album : albums) {
        if (!run.isCurrent()) {
            co_return;
        }
        if (complete.contains(album.id)) {
            continue;
        }
        // contains() is needed because value() gives an empty optional for an untried album, which
        // would equal an unknown song count.
        if (run.attemptedSongCounts.contains(album.id) && run.attemptedSongCounts.value(album.id) == album.songCount) {
            continue;
        }
        run.attemptedSongCounts.insert(album.id, album.songCount);
        bool ok = false;
        if (run.resolver.canSync && run.resolver.canSync()) {
            LibrarySyncTarget target{LibrarySyncTargetKind::album, album.id};
            ok = co_await syncSucceeded(run.resolver, std::move(target));
        }
        if (!run.isCurrent()) {
            co_return;
        }
        if (ok) {
            run.failedAlbumIds.remove(album.id);
        } else {
            run.failedAlbumIds.insert(album.id);
        }
        if (!pending.contains(album.id)) {
            pending.append(album.id);
        }
        // With an interval of 2 s, albums done after 0.5 s and 1.5 s wait in pending, and one done
        // after 2.1 s publishes all three. Failed albums are reloaded along with them.
        if (!publishNow && run.resolver.now() - started < run.resolver.publishInterval) {
            held = true;
            continue;
        }
        run.snapshot = co_await refreshed(run, pending);
        complete = completeAlbumIds(run.snapshot);
        pending.clear();
        co_await publish(run);
        publishNow = run.snapshot.songs.isEmpty();
        // Restarted after publishing, so the receiver's own time does not use up the interval.
        started = run.resolver.now();
        held = false;
    }
    // Publishes the albums still waiting when the loop ended inside an interval.
    if (held && run.isCurrent()) {
        run.snapshot = co_await refreshed(run, pending);
        co_await publish(run);
    }
}

} // namespace

QCoro::Task<std::optional<ArtistPlaybackSelection>> ArtistPlaybackResolver::resolve(QString artistId,
                                                                                   IsCurrent isCurrent,
                                                                                   OnProgress onProgress,
                                                                                   OnSelection onSelection) const
{
    Resolution run{*this, std::move(isCurrent), std::move(onProgress), std::move(onSelection), {}, false, {}, {}};
    run.snapshot = co_await loadSnapshot(artistId);
    if (!run.isCurrent()) {
        co_return std::nullopt;
    }
    // Stored songs go out before any sync, so playback need not wait for the network.
    std::optional<ArtistPlaybackSelection> last = co_await publish(run);
    if (!run.isCurrent()) {
        co_return std::nullopt;
    }
    co_await hydrateAlbums(run);
    if (!run.isCurrent()) {
        co_return std::nullopt;
    }
    if (!(canSync && canSync())) {
        const std::optional<qint64> count = run.snapshot.artist ? run.snapshot.artist->albumCount : std::nullopt;
        // With no sync possible, completeness is judged by number: 8 stored albums of a stated 8
        // suffice, while a missing count means incomplete.
        run.metadataComplete = count && run.snapshot.albums.size() >= *count;
        co_return co_await publish(run);
    }
    LibrarySyncTarget artistTarget{LibrarySyncTargetKind::artist, artistId};
    run.metadataComplete = co_await syncSucceeded(*this, std::move(artistTarget));
    if (!run.isCurrent()) {
        co_return std::nullopt;
    }
    // The artist sync may have brought new albums or changed counts, so the snapshot is read
    // afresh.
    run.snapshot = co_await loadSnapshot(artistId);
    last = co_await publish(run);
    if (!run.isCurrent()) {
        co_return std::nullopt;
    }
    co_await hydrateAlbums(run);
    // Repeats songs already delivered, which admit() skips; publish() itself returns nothing if
    // the run has turned stale.
    co_return co_await publish(run);
}

} // namespace tarlo

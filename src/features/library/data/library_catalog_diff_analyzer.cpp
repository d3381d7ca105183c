/*
 * Sorts the staged artists, albums and songs of one candidate generation into changed and
 * unchanged against the live library. The three kinds go through the same page loop one after
 * another: staged rows and their live counterparts are read, compared, and the verdicts stored
 * through the candidate DAO. All kinds share one tracker, so the page bound reached at the end of
 * the artists is where the albums start, and likewise for the songs. Each verdict has to be
 * written before the next read, because that read asks for rows that are still unclassified.
 */
#include "features/library/data/library_catalog_diff_analyzer.h"

#include "database/daos/library_dao.h"
#include "database/daos/library_sync_candidate_dao.h"
#include "features/library/domain/catalog_diff.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <qcoro/qcorotimer.h>

namespace tarlo {

namespace {

// Resident memory of the process in bytes (0 where it cannot be read).
qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) {
        return 0;
    }
    // The second field of statm is the resident set in pages, counted here at 4096 bytes each:
    // 1200 pages give 4915200 bytes.
    const QList<QByteArray> fields = statm.readAll().simplified().split(' ');
    if (fields.size() < 2) {
        return 0;
    }
    return fields[1].toLongLong() * 4096;
}

QCoro::Task<void> yieldToEventLoop()
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(0);
    // A timer of zero length fires only once control is back in the event loop, so waiting for it
    // suspends the coroutine and lets pending events run.
    co_await timer;
}

// Refers to the stats that live in the frame of analyze, so it must not outlive that call.
struct PageTracker {
    CatalogDiffStats& stats;
    int limit = LibraryCatalogDiffAnalyzer::kMaxPage;
};

// One kind: the rows the library lacks are changed whatever they hold and
// are marked so in the database, without a read; then read the unclassified
// rows left, compare them with the live rows and store the verdicts until
// nothing unclassified is left. Pages follow one another by id; each is
// read once the previous one's verdicts are written, at the bound that page
// earned.
template <typename Staged, typename Live, typename MarkAbsent, typename Read, typename ReadLive, typename NeedsApply,
          typename Classify>
QCoro::Task<std::pair<qint64, qint64>> classifyKind(PageTracker& tracker, bool hasProtectedSongs,
                                                    MarkAbsent markAbsent, Read read, ReadLive readLive,
                                                    NeedsApply needsApply, Classify classify)
{
    QCoro::Task<qint64> marking = markAbsent();
    qint64 changedCount = co_await std::move(marking);
    qint64 unchangedCount = 0;
    QElapsedTimer page;
    // The clock covers a page's read, live lookup, comparison and write. It is restarted after the
    // yield further down, so time spent on other events does not shrink the bound.
    page.start();
    QCoro::Task<QList<Staged>> first = read(tracker.limit, std::nullopt);
    QList<Staged> rows = co_await std::move(first);
    while (!rows.isEmpty()) {
        QStringList ids;
        for (const Staged& row : rows) {
            ids.append(row.id);
        }
        // Keyed by id, since the live rows may be fewer than the ids asked for.
        QHash<QString, Live> live;
        const QList<Live> liveRows = co_await readLive(ids);
        for (const Live& row : liveRows) {
            live.insert(row.id, row);
        }
        QStringList changed;
        QStringList unchanged;
        for (const Staged& row : rows) {
            const auto found = live.constFind(row.id);
            // A row that still has no live counterpart is handed on as an empty optional, so each
            // comparison function has to cope with a missing live row.
            const std::optional<Live> liveRow = found == live.cend() ? std::nullopt : std::optional<Live>(*found);
            (needsApply(row, liveRow) ? changed : unchanged).append(row.id);
        }
        co_await classify(changed, unchanged);
        changedCount += changed.size();
        unchangedCount += unchanged.size();

        // The next page is read at the bound this page earned, so a slow
        // write shrinks the very next one.
        const auto took = std::chrono::milliseconds(page.elapsed());
        tracker.stats.pages += 1;
        // Records the rows really read, which can be fewer than the limit asked for.
        tracker.stats.maxPage = std::max<qint64>(tracker.stats.maxPage, rows.size());
        tracker.stats.slowestPage = std::max(tracker.stats.slowestPage, took);
        tracker.limit = nextDiffPageLimit(tracker.limit, took, hasProtectedSongs);
        // The id is copied out before rows is replaced. Taking the last one relies on the loop
        // condition, which rules out an empty page, and on the read giving its rows in id order.
        const std::optional<QString> after = rows.last().id;
        co_await yieldToEventLoop();
        page.restart();
        QCoro::Task<QList<Staged>> reading = read(tracker.limit, after);
        rows = co_await std::move(reading);
    }
    co_return std::pair{changedCount, unchangedCount};
}

} // namespace

LibraryCatalogDiffAnalyzer::LibraryCatalogDiffAnalyzer(TarloDatabase& database,
                                                       std::function<QSet<QString>()> readProtectedSongIds,
                                                       ScopePtr writeScope)
    : database_(database)
    , readProtectedSongIds_(std::move(readProtectedSongIds))
    , writeScope_(std::move(writeScope))
{
}

QCoro::Task<CatalogDiffStats> LibraryCatalogDiffAnalyzer::analyze(qint64 generation, qint64 serverId)
{
    CatalogDiffStats stats;
    const qint64 rssBefore = residentBytes();
    QElapsedTimer watch;
    watch.start();
    // Read once, so the answer holds for the whole run. Only whether the set is empty counts, not
    // which songs are in it; without a callback the run goes on as if nothing were protected.
    const bool hasProtected = readProtectedSongIds_ && !readProtectedSongIds_().isEmpty();
    LibrarySyncCandidateDao& candidates = database_.librarySyncCandidateDao();
    LibraryDao& library = database_.libraryDao();
    PageTracker tracker{stats};
    const ScopePtr scope = writeScope_;

    using ArtistRow = LibrarySyncCandidateDao::ArtistRow;
    using AlbumRow = LibrarySyncCandidateDao::AlbumRow;
    using SongRow = LibrarySyncCandidateDao::SongRow;
    // The lambdas capture locals of this coroutine by reference. That holds because each kind is
    // awaited to its end before the next one starts, while the frame is still alive.
    const auto artists = co_await classifyKind<ArtistRow, ArtistsTableData>(
        tracker, hasProtected,
        [&] { return candidates.classifyAbsentChanged(CandidateStaging::Kind::Artists, serverId, generation, scope); },
        [&](int limit, std::optional<QString> after) {
            return candidates.getUnclassifiedArtists(serverId, generation, limit, after);
        },
        [&](QStringList ids) { return library.getArtistsByIds(ids); }, artistNeedsApply,
        [&](QStringList changed, QStringList unchanged) {
            return candidates.classifyArtists(serverId, generation, changed, unchanged, scope);
        });
    const auto albums = co_await classifyKind<AlbumRow, AlbumsTableData>(
        tracker, hasProtected,
        [&] { return candidates.classifyAbsentChanged(CandidateStaging::Kind::Albums, serverId, generation, scope); },
        [&](int limit, std::optional<QString> after) {
            return candidates.getUnclassifiedAlbums(serverId, generation, limit, after);
        },
        [&](QStringList ids) { return library.getAlbumsByIds(ids); }, albumNeedsApply,
        [&](QStringList changed, QStringList unchanged) {
            return candidates.classifyAlbums(serverId, generation, changed, unchanged, scope);
        });
    const auto songs = co_await classifyKind<SongRow, SongsTableData>(
        tracker, hasProtected,
        [&] { return candidates.classifyAbsentChanged(CandidateStaging::Kind::Songs, serverId, generation, scope); },
        [&](int limit, std::optional<QString> after) {
            return candidates.getUnclassifiedSongs(serverId, generation, limit, after);
        },
        [&](QStringList ids) { return library.getSongsByIds(ids); }, songNeedsApply,
        [&](QStringList changed, QStringList unchanged) {
            return candidates.classifySongs(serverId, generation, changed, unchanged, scope);
        });
    stats.artistsChanged = artists.first;
    stats.artistsUnchanged = artists.second;
    stats.albumsChanged = albums.first;
    stats.albumsUnchanged = albums.second;
    stats.songsChanged = songs.first;
    stats.songsUnchanged = songs.second;
    stats.elapsed = std::chrono::milliseconds(watch.elapsed());
    // Negative when the process holds less memory than at the start, and 0 where neither reading
    // worked.
    stats.rssGrowth = residentBytes() - rssBefore;
    co_return stats;
}

} // namespace tarlo

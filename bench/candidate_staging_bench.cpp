// Staging a whole catalogue snapshot (8k artists, 30k albums, 300k songs) as
// the sync does, then deleting the generation in batches of 512 row ids;
// once through change sets and once through hand-written prepared
// statements with the same batching, the two in turns. Prints rows per
// second of each phase, by the clock and by CPU time.

#include "bench_ratio.h"

#include "common/application_support.h"
#include "database/schema/schema_driver.h"
#include "database/tables/artist_ref_converter.h"
#include "database/rules/library_sync_candidate_rules.h"
#include "database/tables/string_list_converter.h"
#include "database/tables/table_writer.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <stdexcept>

namespace {

using namespace tarlo;

// Albums are dealt to artists by n % kArtists, so album 8001 belongs to artist 1 and artists have
// three or four albums apiece.
constexpr int kArtists = 8000;
// Has to stay a multiple of kAlbumPage: the page loops of both paths run to page + kAlbumPage
// without looking at kAlbums. With 30,100 they would stage 30,500 albums and their songs, and the
// count in requireAllDeleted() would no longer match.
constexpr int kAlbums = 30000;
constexpr int kSongsPerAlbum = 10;
// Albums arrive in pages of the server's album list.
constexpr int kAlbumPage = 500;
constexpr qint64 kServer = 1;
constexpr qint64 kGeneration = 1;
// 8,000 + 30,000 + 300,000 = 338,000 rows. It is a double because PairedTimes divides it by
// seconds; the value is whole, so the cast to int in requireAllDeleted() loses nothing.
constexpr double kTotalRows = kArtists + kAlbums + double(kAlbums) * kSongsPerAlbum;

// The file lives in the caller's folder, which must outlive the connection; both callers declare
// the folder first, so it is removed last. The schema is made here, before the callers start their
// clocks.
std::unique_ptr<Connection> freshDatabase(QTemporaryDir& dir)
{
    auto db = Connection::open(dir.filePath(QStringLiteral("bench.sqlite")));
    ensureSchema(*db);
    return db;
}

QString artistId(int n) { return QStringLiteral("ar-%1").arg(n); }
QString albumId(int n) { return QStringLiteral("al-%1").arg(n); }
// The dash between the numbers keeps ids unique: album 1 track 23 gives so-1-23, album 12 track 3
// gives so-12-3.
QString songId(int album, int track) { return QStringLiteral("so-%1-%2").arg(album).arg(track); }

// Both paths build their rows here, so the cost of building counts in figure and floor alike.
// Values depend on n alone: album 8001 gets artist 1 and the year 1970 + 8001 % 50 = 1971. The raw
// path dereferences songCount, duration, year and serverCreatedAt unchecked, so they must stay
// set.
LibrarySyncCandidateAlbumsTableCompanion album(int n)
{
    auto a = LibrarySyncCandidateAlbumsTableCompanion::insert(kServer, kGeneration, albumId(n),
                                                              QStringLiteral("Album %1").arg(n));
    a.artistId = std::optional<QString>(artistId(n % kArtists));
    a.artistName = std::optional<QString>(QStringLiteral("Artist %1").arg(n % kArtists));
    a.artists = QList<ArtistRef>{{artistId(n % kArtists), QStringLiteral("Artist %1").arg(n % kArtists)}};
    a.songCount = std::optional<qint64>(kSongsPerAlbum);
    a.duration = std::optional<qint64>(2400);
    a.year = std::optional<qint64>(1970 + n % 50);
    a.songsHydrated = true;
    a.serverCreatedAt = std::optional<QDateTime>(QDateTime::fromSecsSinceEpoch(1600000000 + n, Qt::UTC));
    return a;
}

// The track counts from 0 in the id and title but from 1 in the column: song(12, 3) is so-12-3,
// "Song 3 of 12", track 4. The raw path dereferences track, duration, bitRate, createdAt and
// genres unchecked, so they must stay set.
LibrarySyncCandidateSongsTableCompanion song(int albumN, int track)
{
    auto s = LibrarySyncCandidateSongsTableCompanion::insert(kServer, kGeneration, songId(albumN, track),
                                                             QStringLiteral("Song %1 of %2").arg(track).arg(albumN));
    s.albumId = std::optional<QString>(albumId(albumN));
    s.artistId = std::optional<QString>(artistId(albumN % kArtists));
    s.artistName = std::optional<QString>(QStringLiteral("Artist %1").arg(albumN % kArtists));
    s.albumName = std::optional<QString>(QStringLiteral("Album %1").arg(albumN));
    s.track = std::optional<qint64>(track + 1);
    s.duration = std::optional<qint64>(240);
    s.bitRate = std::optional<qint64>(320);
    s.suffix = std::optional<QString>(QStringLiteral("mp3"));
    s.createdAt = std::optional<QDateTime>(QDateTime::fromSecsSinceEpoch(1600000000 + albumN, Qt::UTC));
    s.genres = std::optional<QStringList>(QStringList{QStringLiteral("Rock"), QStringLiteral("Pop")});
    return s;
}

// Each pair's rates, the product's change sets against raw statements.
tarlo::bench::PairedTimes stageRates(tarlo::bench::PairedTimes::As::Rate, kTotalRows);
// The work is the same as for staging, since a pass deletes all it staged: 338,000 rows in 2 s
// read as 169,000 rows/s.
tarlo::bench::PairedTimes deleteRates(tarlo::bench::PairedTimes::As::Rate, kTotalRows);

// Both times come from one pass over one database, so the delete meets the tables just as that
// path's staging left them.
struct Phases {
    bench::RunTime stage;
    bench::RunTime remove;
};

// The rates assume kTotalRows rows whatever really happened, so a row lost in staging or left by
// the delete would falsify them. The exception is not caught in this program, so no rates are
// printed then.
void requireAllDeleted(int deleted)
{
    if (deleted != int(kTotalRows)) {
        throw std::runtime_error("not every row was deleted");
    }
}

Phases stageThroughChangeSets()
{
    QTemporaryDir dir;
    auto db = freshDatabase(dir);
    TableWriter writer(*db);
    // Database, writer and staging are declared in the order they build on one another, so they
    // are torn down in reverse.
    CandidateStaging staging(writer);

    Phases phases;
    const bench::RunClock stageClock;
    QList<LibrarySyncCandidateArtistsTableCompanion> artists;
    for (int n = 0; n < kArtists; ++n) {
        auto a = LibrarySyncCandidateArtistsTableCompanion::insert(kServer, kGeneration, artistId(n),
                                                                   QStringLiteral("Artist %1").arg(n));
        // Integer division: 30,000 / 8,000 is stored as 3, as on the raw path.
        a.albumCount = std::optional<qint64>(kAlbums / kArtists);
        artists.append(a);
    }
    staging.replaceArtists(kServer, kGeneration, artists);
    // Album list pages as the server returns them.
    for (int page = 0; page < kAlbums; page += kAlbumPage) {
        // New lists for each page keep at most 500 albums and 5,000 songs in memory at a time.
        QList<LibrarySyncCandidateAlbumsTableCompanion> albums;
        QList<AlbumSongs> songs;
        for (int n = page; n < page + kAlbumPage; ++n) {
            albums.append(album(n));
            AlbumSongs entry{albumId(n), {}};
            for (int t = 0; t < kSongsPerAlbum; ++t) {
                entry.songs.append(song(n, t));
            }
            songs.append(std::move(entry));
        }
        // A page's albums are staged before its songs; the raw path keeps this order.
        staging.stageAlbums(albums);
        staging.upsertAlbumSongs(kServer, kGeneration, songs);
    }
    phases.stage = stageClock.elapsed();

    const bench::RunClock deleteClock;
    int deleted = 0;
    // One transaction a batch, until a batch deletes nothing. That last empty batch is timed too,
    // as the raw path's are.
    for (;;) {
        Transaction transaction(*db);
        const int batch = staging.deleteGenerationBatch(kServer, kGeneration);
        transaction.commit();
        if (batch == 0) {
            break;
        }
        deleted += batch;
    }
    phases.remove = deleteClock.elapsed();
    requireAllDeleted(deleted);
    return phases;
}

// A change-set value has two layers, present or not and then null or not; a column left out and a
// column set to null both end up as NULL here.
void bindOptionalText(Statement& s, int i, const Value<std::optional<QString>>& v)
{
    if (v.isPresent() && v.value()) {
        s.bindText(i, *v.value());
    } else {
        s.bindNull(i);
    }
}

// The floor: the same rows in the same batches, written with SQL prepared once and reused.
// Preparing the statements falls inside the timed parts.
Phases stageThroughRawStatements()
{
    QTemporaryDir dir;
    auto db = freshDatabase(dir);

    Phases phases;
    const bench::RunClock stageClock;
    {
        // One run removes at most 512 rows, which is enough because the table of a fresh database
        // is empty.
        Statement clear = db->prepare(QStringLiteral(
            "DELETE FROM library_sync_candidate_artists WHERE rowid IN (SELECT rowid FROM "
            "library_sync_candidate_artists WHERE server_id = ? AND generation = ? LIMIT 512)"));
        clear.bindInt64(1, kServer);
        clear.bindInt64(2, kGeneration);
        clear.run();
        Statement insert = db->prepare(QStringLiteral(
            "INSERT INTO library_sync_candidate_artists (server_id, generation, id, name, album_count) "
            "VALUES (?, ?, ?, ?, ?)"));
        std::optional<Transaction> transaction;
        for (int n = 0; n < kArtists; ++n) {
            // Each multiple of the batch size closes the open transaction and starts the next; at
            // n = 0 there is none to close. The commit has to come first, because emplace()
            // destroys the held transaction before it makes the new one.
            if (n % kCandidateInsertBatchSize == 0) {
                if (transaction) {
                    transaction->commit();
                }
                transaction.emplace(*db);
            }
            // SQLite refuses new bindings on a statement that was stepped and not reset, so each
            // reuse starts with a reset.
            insert.reset();
            insert.bindInt64(1, kServer);
            insert.bindInt64(2, kGeneration);
            insert.bindText(3, artistId(n));
            insert.bindText(4, QStringLiteral("Artist %1").arg(n));
            insert.bindInt64(5, kAlbums / kArtists);
            insert.run();
        }
        // The last batch, full or not, is still open when the loop ends.
        transaction->commit();
    }
    // Numbered parameters let the update reuse the values bound for the insert. On a conflict
    // songs_hydrated is left as stored, a null creation time keeps the stored one, and apply_state
    // is cleared. Ids are unique in this run, so only the insert branch is taken.
    Statement upsertAlbum = db->prepare(QStringLiteral(
        "INSERT INTO library_sync_candidate_albums (server_id, generation, id, name, artist_id, artist_name, "
        "artists, song_count, duration, year, songs_hydrated, server_created_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12) ON CONFLICT (server_id, generation, id) "
        "DO UPDATE SET name = ?4, artist_id = ?5, artist_name = ?6, artists = ?7, song_count = ?8, "
        "duration = ?9, year = ?10, server_created_at = coalesce(?12, server_created_at), apply_state = NULL"));
    // Run before an album's songs are inserted, so that its list is replaced and not merged. It
    // finds no rows here, but its 30,000 lookups count in the time.
    Statement clearSongs = db->prepare(QStringLiteral(
        "DELETE FROM library_sync_candidate_songs WHERE server_id = ? AND generation = ? AND album_id = ?"));
    // Unlike the album upsert, a conflict overwrites all the columns outside the key, album_id
    // included, so a song id staged under another album would move to the new one.
    Statement upsertSong = db->prepare(QStringLiteral(
        "INSERT INTO library_sync_candidate_songs (server_id, generation, id, title, album_id, artist_id, "
        "artist_name, album_name, track, duration, bit_rate, suffix, created_at, genres) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14) "
        "ON CONFLICT (server_id, generation, id) DO UPDATE SET title = ?4, album_id = ?5, artist_id = ?6, "
        "artist_name = ?7, album_name = ?8, track = ?9, duration = ?10, bit_rate = ?11, suffix = ?12, "
        "created_at = ?13, genres = ?14"));
    auto stageRawAlbum = [&](int n) {
        // The same values as the change-set path, built the same way.
        const auto a = album(n);
        upsertAlbum.reset();
        upsertAlbum.bindInt64(1, kServer);
        upsertAlbum.bindInt64(2, kGeneration);
        upsertAlbum.bindText(3, a.id.value());
        upsertAlbum.bindText(4, a.name.value());
        bindOptionalText(upsertAlbum, 5, a.artistId);
        bindOptionalText(upsertAlbum, 6, a.artistName);
        upsertAlbum.bindText(7, ArtistRefListConverter::toSql(a.artists.value()));
        upsertAlbum.bindInt64(8, *a.songCount.value());
        upsertAlbum.bindInt64(9, *a.duration.value());
        upsertAlbum.bindInt64(10, *a.year.value());
        upsertAlbum.bindBool(11, a.songsHydrated.value());
        upsertAlbum.bindInt64(12, a.serverCreatedAt.value()->toSecsSinceEpoch());
        upsertAlbum.run();
    };
    auto stageRawSongs = [&](int n) {
        clearSongs.reset();
        clearSongs.bindInt64(1, kServer);
        clearSongs.bindInt64(2, kGeneration);
        clearSongs.bindText(3, albumId(n));
        clearSongs.run();
        for (int t = 0; t < kSongsPerAlbum; ++t) {
            const auto s = song(n, t);
            upsertSong.reset();
            upsertSong.bindInt64(1, kServer);
            upsertSong.bindInt64(2, kGeneration);
            upsertSong.bindText(3, s.id.value());
            upsertSong.bindText(4, s.title.value());
            bindOptionalText(upsertSong, 5, s.albumId);
            bindOptionalText(upsertSong, 6, s.artistId);
            bindOptionalText(upsertSong, 7, s.artistName);
            bindOptionalText(upsertSong, 8, s.albumName);
            upsertSong.bindInt64(9, *s.track.value());
            upsertSong.bindInt64(10, *s.duration.value());
            upsertSong.bindInt64(11, *s.bitRate.value());
            bindOptionalText(upsertSong, 12, s.suffix);
            upsertSong.bindInt64(13, s.createdAt.value()->toSecsSinceEpoch());
            // Lists are stored as one text, made by the same converter family as the artists of an
            // album.
            upsertSong.bindText(14, StringListConverter::toSql(*s.genres.value()));
            upsertSong.run();
        }
    };
    // 10 songs an album: a chunk is full at 24 albums, before 384 songs.
    static_assert(kCandidateSongChunkAlbums * kSongsPerAlbum <= kCandidateSongChunkSongs);
    // Batches are cut at the page's end and never span two pages. At 24 albums a song chunk, a
    // page of 500 takes 21 transactions, the last with 20 albums.
    for (int page = 0; page < kAlbums; page += kAlbumPage) {
        for (int start = page; start < page + kAlbumPage; start += kCandidateInsertBatchSize) {
            Transaction transaction(*db);
            for (int n = start; n < std::min(start + kCandidateInsertBatchSize, page + kAlbumPage); ++n) {
                stageRawAlbum(n);
            }
            transaction.commit();
        }
        for (int start = page; start < page + kAlbumPage; start += kCandidateSongChunkAlbums) {
            Transaction transaction(*db);
            for (int n = start; n < std::min(start + kCandidateSongChunkAlbums, page + kAlbumPage); ++n) {
                stageRawSongs(n);
            }
            transaction.commit();
        }
    }
    phases.stage = stageClock.elapsed();

    const bench::RunClock deleteClock;
    int deleted = 0;
    // Songs, then albums, then artists, so that no row outlasts the album or artist it names.
    const char* tables[] = {"library_sync_candidate_songs", "library_sync_candidate_albums",
                            "library_sync_candidate_artists"};
    std::vector<Statement> removers;
    for (const char* table : tables) {
        // SQL cannot bind a table name, so it goes into the text, and arg() fills both places
        // marked %1. Hence one statement a table.
        removers.push_back(db->prepare(QStringLiteral("DELETE FROM %1 WHERE rowid IN (SELECT rowid FROM %1 "
                                                      "WHERE server_id = ? AND generation = ? LIMIT 512)")
                                           .arg(QLatin1String(table))));
    }
    for (Statement& remove : removers) {
        // Each table ends with its own empty batch: 587 transactions for songs, 60 for albums and
        // 17 for artists.
        for (;;) {
            Transaction transaction(*db);
            remove.reset();
            remove.bindInt64(1, kServer);
            remove.bindInt64(2, kGeneration);
            remove.run();
            // Counts the rows of the DELETE just run, so it is read before another statement can
            // change it.
            const int batch = db->changes();
            transaction.commit();
            if (batch == 0) {
                break;
            }
            deleted += batch;
        }
    }
    phases.remove = deleteClock.elapsed();
    requireAllDeleted(deleted);
    return phases;
}

// One pair an iteration: change sets, then raw statements.
void BM_StageInTurns(benchmark::State& state)
{
    for (auto _ : state) {
        const Phases figure = stageThroughChangeSets();
        const Phases floor = stageThroughRawStatements();
        // Stage is paired with stage and delete with delete from the same turn, which is what the
        // median of the pairs' ratios relies on.
        stageRates.add(figure.stage, floor.stage);
        deleteRates.add(figure.remove, floor.remove);
    }
    state.counters["rows"] = kTotalRows;
}
// Five pairs. The library's own time per iteration covers both paths and the making of both
// databases, so the rates to read are the ones main() prints.
BENCHMARK(BM_StageInTurns)->Iterations(5)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    tarlo::pinLocalTimeZone();
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Prints two lines, by the clock and by CPU time, and nothing if a filter kept the benchmark
    // from running. A ratio of 0.80 means change sets stage 80 rows while raw statements stage
    // 100.
    stageRates.print("staging through change sets vs raw statements", "rows/s");
    deleteRates.print("generation delete through change sets vs raw statements", "rows/s");
    return 0;
}

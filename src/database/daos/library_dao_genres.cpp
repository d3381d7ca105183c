/*
 * Keeps an index table of genre entries derived from the songs' genre lists, and answers genre
 * queries from it: lists with counts, one genre's summary, a search, and the songs or albums of a
 * genre. The queries reduce their text to a key, return early when it can match nothing, then
 * await ensureGenreIndexCurrent before they read. That call compares two generation counters in
 * the shared index state: watches on the two tables raise one, and a finished rebuild stores in
 * the other the value it started from. A rebuild first deletes entries that no longer fit their
 * song, then indexes songs without entries page by page in id order.
 */
#include "database/daos/library_dao.h"

#include "common/app_logger.h"
#include "common/read_ahead.h"
#include "database/daos/library_dao_indexes.h"
#include "database/daos/library_dao_internal.h"
#include "database/rules/rule_support.h"
#include "database/rules/song_genre_index_rules.h"
#include "database/tables/song_genre_index_table.h"
#include "database/tables/table_types.h"
#include "utils/genre_key.h"
#include "utils/search_text.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace tarlo {

using namespace library_dao_detail;

namespace {

// Songs read per page. A page with fewer songs than this is taken as the last one, so the LIMIT
// bound in readPage and the test in rebuildSongGenreIndex must use the same value.
constexpr int kGenrePage = 1000;
// The most entries handed to one writeSongGenreIndexEntries call: 450 entries go out as 200, 200
// and 50, all within one transaction.
constexpr int kGenreRowsPerStatement = 200;

// An entry survives only while its stored source equals the text computed from its song now. A
// deleted song, one turned provisional or external, and one whose genres became NULL all fail the
// match, since a comparison with NULL is never true. The source expression must stay the same as
// in kGenrePageSql and in the probe of rebuildSongGenreIndex, or fresh entries would look stale.
constexpr char kDeleteStaleGenreRowsSql[] =
    "DELETE FROM song_genre_index WHERE NOT EXISTS (\n"
    "SELECT 1 FROM songs s\n"
    "WHERE s.id = song_genre_index.song_id\n"
    "AND s.is_provisional = 0 AND s.is_external = 0\n"
    "AND s.genres || char(31) || '2' = song_genre_index.source\n"
    ")";

// Reads songs that have no entry at all, so a changed song is picked up only after its old entries
// were deleted. Songs with NULL or empty genre lists are left out because they would never gain an
// entry and would come back in every rebuild. Paging by id rather than by offset keeps the pages
// stable while entries are being written.
constexpr char kGenrePageSql[] = "SELECT s.id AS id, s.genres AS genres,\n"
                                 "s.genres || char(31) || '2' AS source\n"
                                 "FROM songs s\n"
                                 "WHERE s.id > ?1 AND s.is_provisional = 0 AND s.is_external = 0\n"
                                 "AND s.genres IS NOT NULL AND s.genres <> '[]'\n"
                                 "AND NOT EXISTS (\n"
                                 "SELECT 1 FROM song_genre_index x WHERE x.song_id = s.id\n"
                                 ")\n"
                                 "ORDER BY s.id\n"
                                 "LIMIT ?2";

// Starts with AND and names the alias s, so it can only be appended inside a WHERE clause where
// songs is in scope as s.
constexpr char kPermanentOnly[] =
    " AND s.id IN (SELECT song_id FROM cached_tracks WHERE cache_type = 'permanent')";

// The orders of the genre list (see readSummaries).
enum class SummaryOrder { name, songs, albums, searchPrefix };

// SummaryOrder::searchPrefix has no public counterpart; searchGenres passes it directly. A new
// GenreSortOrder value needs its own case, because running past the switch is undefined.
SummaryOrder summaryOrderFor(GenreSortOrder order)
{
    switch (order) {
    case GenreSortOrder::name:
        return SummaryOrder::name;
    case GenreSortOrder::songs:
        return SummaryOrder::songs;
    case GenreSortOrder::albums:
        return SummaryOrder::albums;
    }
    Q_UNREACHABLE();
}

// `byText`: only the genres whose key holds ?1. Their keys are found first,
// one index step per key, and the songs read through them, so a search
// reads the songs of the genres it shows rather than every song.
QString genreSummariesSql(bool downloadedOnly, bool exactKey, bool byText)
{
    // The recursive part hops from one key to the next larger one. Past the largest key MIN gives
    // NULL, which ends the recursion and is why later uses of gk filter on k IS NOT NULL.
    QString sql = byText ? QStringLiteral("WITH RECURSIVE gk(k) AS (SELECT MIN(genre_key) FROM song_genre_index "
                                          "UNION ALL SELECT (SELECT MIN(genre_key) FROM song_genre_index "
                                          "WHERE genre_key > gk.k) FROM gk WHERE gk.k IS NOT NULL), g AS (")
                         : QStringLiteral("WITH g AS (");
    sql += QStringLiteral("SELECT x.genre_key AS k, x.name AS n, s.album_id AS aid FROM song_genre_index x ");
    // SQLite does not reorder a CROSS JOIN, so the index table stays the outer loop and the songs
    // are looked up by id. Without a key or text restriction the planner is free to choose.
    sql += exactKey || byText ? QStringLiteral("CROSS") : QStringLiteral("INNER");
    sql += QStringLiteral(" JOIN songs s ON s.id = x.song_id WHERE s.server_deleted_at IS NULL");
    if (downloadedOnly) {
        sql += QLatin1String(kPermanentOnly);
    }
    if (exactKey) {
        // The numbers are fixed, ?1 for the text and ?2 for the key, whichever clauses are
        // present; readSummaries binds by them.
        sql += QStringLiteral(" AND x.genre_key = ?2");
    }
    if (byText) {
        sql += QStringLiteral(" AND x.genre_key IN (SELECT k FROM gk WHERE k IS NOT NULL "
                              "AND instr(tarlo_fold(k), ?1) > 0)");
    }
    // Counted and ordered by the caller (see readSummaries).
    sql += QStringLiteral(") SELECT k, n, aid FROM g");
    return sql;
}

// SQLite sorts NULL first in ascending order, so "s.track IS NULL ASC" comes before the track
// itself to put songs without a number after the numbered ones of their disc. A missing disc
// number counts as disc 1. The columns need the alias s, and genreSongsSql adds the id as the last
// tie-breaker.
const char* genreSongOrderSql(GenreSongSort sort)
{
    switch (sort) {
    case GenreSongSort::title:
        return "lower(s.title) ASC";
    case GenreSongSort::artist:
        return "lower(s.artist_name) ASC, lower(s.album_name) ASC, COALESCE(s.disc_number, 1) ASC, "
               "s.track IS NULL ASC, s.track ASC, lower(s.title) ASC";
    case GenreSongSort::album:
        return "lower(s.album_name) ASC, COALESCE(s.disc_number, 1) ASC, s.track IS NULL ASC, s.track ASC, "
               "lower(s.title) ASC";
    }
    Q_UNREACHABLE();
}

// Each order ends in the id, so albums with equal names keep a fixed order. For recentlyAdded,
// albums with a rank come first by rank, and the rest follow by server creation time, newest first
// and those without a time last.
const char* albumOrderSql(AlbumSortOrder sort)
{
    switch (sort) {
    case AlbumSortOrder::recentlyAdded:
        return "recently_added_rank IS NULL ASC, recently_added_rank ASC, server_created_at IS NULL ASC, "
               "server_created_at DESC, name ASC, id ASC";
    case AlbumSortOrder::newest:
        return "year DESC, name ASC, id ASC";
    case AlbumSortOrder::name:
        return "name ASC, id ASC";
    case AlbumSortOrder::artist:
        return "artist_name ASC, name ASC, id ASC";
    }
    Q_UNREACHABLE();
}

// The genre is matched through an IN subquery rather than a join, so a song appears once even if
// several index rows carried the same key. Without `paged` the statement has only ?1, and the
// caller must not bind a limit or an offset.
QString genreSongsSql(const QString& select, bool downloadedOnly, GenreSongSort sort, bool paged)
{
    QString sql = QStringLiteral("SELECT ") + select + QStringLiteral(" FROM songs s WHERE s.server_deleted_at IS NULL");
    if (downloadedOnly) {
        sql += QLatin1String(kPermanentOnly);
    }
    sql += QStringLiteral(" AND s.id IN (SELECT x.song_id FROM song_genre_index x WHERE x.genre_key = ?1) ORDER BY ");
    sql += QLatin1String(genreSongOrderSql(sort)) + QStringLiteral(", s.id ASC");
    if (paged) {
        sql += QStringLiteral(" LIMIT ?2 OFFSET ?3");
    }
    return sql;
}

// The download condition sits inside the subquery, where s is in scope: an album qualifies once a
// single song of this genre on it is permanently cached, even if its other songs are not.
QString genreAlbumsSql(const QString& select, bool downloadedOnly, AlbumSortOrder sort, bool paged)
{
    QString sql = QStringLiteral("SELECT ") + select
        + QStringLiteral(" FROM albums WHERE albums.is_provisional = 0 AND albums.is_external = 0 "
                         "AND albums.id IN (SELECT s.album_id FROM song_genre_index x JOIN songs s ON s.id = x.song_id "
                         "WHERE x.genre_key = ?1 AND s.server_deleted_at IS NULL");
    if (downloadedOnly) {
        sql += QLatin1String(kPermanentOnly);
    }
    sql += QStringLiteral(") ORDER BY ") + QLatin1String(albumOrderSql(sort));
    if (paged) {
        sql += QStringLiteral(" LIMIT ?2 OFFSET ?3");
    }
    return sql;
}

// Every word of the filter occurs in the normalised fields joined by a blank.
bool matchesEveryWord(const QString& filter, const QStringList& fields)
{
    // Null fields are dropped before joining, so they add no extra blank. Words match as
    // substrings and may come from different fields: with the normalised texts "blue in green" and
    // "miles davis", the filter "mil blue" matches. The filter must already be normalised, since
    // only the fields are normalised here.
    QStringList present;
    for (const QString& field : fields) {
        if (!field.isNull()) {
            present.append(field);
        }
    }
    const QString haystack = normalizeSearchText(present.join(QLatin1Char(' ')));
    for (const QString& word : filter.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (!haystack.contains(word)) {
            return false;
        }
    }
    return true;
}

QStringList takeFirst(const QStringList& ids, std::optional<int> limit)
{
    if (!limit) {
        return ids;
    }
    // The clamp matters because QList::mid takes a length of -1 as "everything to the end"; here a
    // negative limit gives an empty list, and only a missing limit gives all ids.
    return ids.mid(0, std::max(0, *limit));
}

struct GenrePageRow {
    QString id;
    QString genres;
    QString source;
};

// A page of songs to index with their entries, made on the reader that read
// them.
struct GenrePage {
    // Counts the songs read, including malformed ones and those that gave no entries. The paging
    // loop relies on it to detect the end, so it must not be derived from `entries`.
    qsizetype songs = 0;
    QString lastId;
    QList<SongGenreIndexTableData> entries;
    // The songs whose genres are not a list of texts, with the error.
    QList<std::pair<QString, QString>> malformed;
};

} // namespace

// Sets up the watches once per shared state; later calls return at the first check. It must run
// before the generations are compared, since changes made without the watches are not counted.
void LibraryDao::trackGenreSourceChanges()
{
    DerivedIndexState& state = indexState();
    if (state.genreSongsWatch) {
        return;
    }
    // Told inside each commit that changed the table, before the writer's
    // caller goes on: a query right after a write already sees the index
    // stale.
    std::weak_ptr<DerivedIndexState> weak = sharedIndexState();
    // The watched query returns a constant because its result is not used; only the tablesTouched
    // signal matters. The state owns the watch, so the handler holds a weak pointer: a shared one
    // would form a cycle that keeps the state alive.
    auto songs = database_.watch<int>({SongsTable::info()}, [](Connection&) { return 0; });
    QObject::connect(songs.get(), &WatchQuery::tablesTouched, songs.get(), [weak] {
        if (const auto locked = weak.lock()) {
            ++locked->genreSourceGeneration;
        }
    });
    auto index = database_.watch<int>({SongGenreIndexTable::info()}, [](Connection&) { return 0; });
    QObject::connect(index.get(), &WatchQuery::tablesTouched, index.get(), [weak] {
        if (const auto locked = weak.lock()) {
            // The rebuild's own writes touch this table too. Counting them would leave the index
            // looking stale after each rebuild that wrote something, and the next query would
            // start another.
            if (!locked->ownGenreIndexWrite) {
                ++locked->genreSourceGeneration;
            }
        }
    });
    state.genreSongsWatch = std::move(songs);
    state.genreIndexWatch = std::move(index);
}

QCoro::Task<int> LibraryDao::refreshSongGenreIndex()
{
    trackGenreSourceChanges();
    // The lambda is a coroutine, so it captures nothing and takes the DAO as a parameter:
    // parameters are kept in the coroutine frame, while captures would live in a lambda object
    // that may be gone after a suspension.
    auto body = [](LibraryDao dao) -> QCoro::Task<int> { co_return co_await dao.rebuildSongGenreIndex(); };
    auto onError = [](std::exception_ptr error) {
        AppLogger::warning(refreshFailureText(QStringLiteral("Song genre index refresh failed "), error));
    };
    co_return co_await runIndexRefresh(&DerivedIndexState::genreRefresh, body, onError);
}

// Returns the number of songs read for indexing, malformed ones included, not the number of
// entries written. An exception leaves indexedGenreGeneration as it was, so the next query tries
// again.
QCoro::Task<int> LibraryDao::rebuildSongGenreIndex()
{
    std::shared_ptr<DerivedIndexState> state = sharedIndexState();
    // Taken before anything is read, so a change during the rebuild is not lost. If it starts at 7
    // and a song write raises the source to 8, 7 is stored at the end, and the next query sees 8
    // != 7 and refreshes.
    const qint64 generation = state->genreSourceGeneration;
    // Skip the delete when nothing is stale: an empty write is announced
    // too.
    const QString staleProbe = QStringLiteral("SELECT 1 FROM song_genre_index WHERE NOT EXISTS (SELECT 1 FROM songs s "
                                              "WHERE s.id = song_genre_index.song_id AND s.is_provisional = 0 "
                                              "AND s.is_external = 0 AND s.genres || char(31) || '2' = "
                                              "song_genre_index.source) LIMIT 1");
    auto anyStaleRow = [staleProbe](Connection& c) { return c.queryInt64(staleProbe).has_value(); };
    const bool anyStale = co_await runRead(anyStaleRow);
    if (anyStale) {
        auto deleteStaleRows = [](Connection& c) { c.execute(QLatin1String(kDeleteStaleGenreRowsSql)); };
        // Raised before the write starts because the watches are told inside the commit, and
        // lowered on success and on failure alike. Left set, it would hide later changes to the
        // index table made by others.
        state->ownGenreIndexWrite = true;
        QCoro::Task<void> deleting = runWrite(deleteStaleRows);
        try {
            co_await std::move(deleting);
        } catch (...) {
            state->ownGenreIndexWrite = false;
            throw;
        }
        state->ownGenreIndexWrite = false;
    }
    int count = 0;
    // The entries of a page are made on the reader, and the next page is
    // read while this one is written: it starts past this page's last song,
    // which the write does not reach.
    auto readPage = [this](QString cursor) {
        // The cursor is captured by value, since the read may still be running after readPage has
        // returned.
        auto readPageRows = [cursor](Connection& connection) {
            Statement select = connection.prepare(QLatin1String(kGenrePageSql));
            select.bindText(1, cursor);
            select.bindInt64(2, kGenrePage);
            QList<GenrePageRow> rows;
            while (select.step() == StepResult::Row) {
                rows.append(GenrePageRow{select.columnText(0), select.columnText(1), select.columnText(2)});
            }
            GenrePage page;
            page.songs = rows.size();
            page.lastId = rows.isEmpty() ? QString() : rows.last().id;
            for (const GenrePageRow& row : rows) {
                // Caught per song, so one bad genre list costs only that song its entries and not
                // the whole page.
                try {
                    page.entries.append(songGenreIndexEntries(row.id, row.genres));
                } catch (const RowReadException& error) {
                    page.malformed.append({row.id, QString::fromUtf8(error.what())});
                }
            }
            return page;
        };
        return runRead(readPageRows);
    };
    QCoro::Task<GenrePage> reading = readPage(QString());
    while (true) {
        const GenrePage page = co_await std::move(reading);
        // Reached with an empty page when there is nothing to index or when the number of songs is
        // a multiple of the page size: 2000 songs give pages of 1000, 1000 and 0, while 2300 end
        // with the short page of 300.
        if (page.songs == 0) {
            break;
        }
        const bool last = page.songs < kGenrePage;
        if (!last) {
            // Starts the next read before this page is written. From here until the next loop turn
            // `reading` holds a pending task, which the failure path below has to deal with.
            reading = readPage(page.lastId);
        }
        // One unreadable row must not stop the index for good: it counts as
        // a song without genres.
        for (const auto& [id, error] : page.malformed) {
            // A malformed song gains no entry, so kGenrePageSql returns it in every rebuild. The
            // set limits the warning to one per song id for the lifetime of the shared state.
            if (!state->reportedMalformedRows.contains(id)) {
                state->reportedMalformedRows.insert(id);
                AppLogger::warning(
                    QStringLiteral("Song genre index skipped song %1: genres are not a list of texts (%2)").arg(id, error));
            }
        }
        // C++ does not allow co_await inside a catch handler, so the error is kept here and
        // handled after the try block.
        std::exception_ptr failure;
        if (!page.entries.isEmpty()) {
            auto writeEntries = [tuples = page.entries](Connection& connection) {
                // One transaction for the page: a failure in a later batch must not leave a song
                // with part of its entries, because a song with any current entry is skipped by
                // the next rebuild.
                rule_sql::inOneTransaction(connection, [&] {
                    for (qsizetype start = 0; start < tuples.size(); start += kGenreRowsPerStatement) {
                        writeSongGenreIndexEntries(connection, tuples.mid(start, kGenreRowsPerStatement));
                    }
                });
            };
            state->ownGenreIndexWrite = true;
            try {
                co_await runWrite(writeEntries);
            } catch (...) {
                failure = std::current_exception();
            }
            state->ownGenreIndexWrite = false;
        }
        if (failure) {
            // On the last page no further read was started, so the error can be thrown at once.
            // Otherwise the pending read is handed over together with the error, so that it is not
            // simply abandoned.
            if (last) {
                std::rethrow_exception(failure);
            }
            QCoro::Task<void> ending = endReadAheadThenRethrow(std::move(reading), failure);
            co_await std::move(ending);
        }
        count += int(page.songs);
        if (last) {
            break;
        }
    }
    // Reached only after all pages were written. It stores the generation from the start, not the
    // current one, for the reason given there.
    state->indexedGenreGeneration = generation;
    co_return count;
}

// Refreshes at most once and does not loop: a change that arrives during the refresh leaves the
// two generations apart, and the next query picks it up.
QCoro::Task<void> LibraryDao::ensureGenreIndexCurrent()
{
    trackGenreSourceChanges();
    const DerivedIndexState& state = indexState();
    if (state.genreSourceGeneration != state.indexedGenreGeneration) {
        co_await refreshSongGenreIndex();
    }
}

namespace {

// Holds everything by value, so the reader lambdas can carry a copy of it across threads without
// referring to the caller's strings.
struct SummaryQuery {
    // A query whose key folds to nothing matches no genre.
    bool matchesNothing = false;
    QString sql;
    QString folded;
    SummaryOrder order = SummaryOrder::name;
    QString exactKey;
    // A negative value means no limit; readSummaries cuts the list only from 0 upwards.
    qint64 limit = -1;
};

SummaryQuery summaryQuery(bool downloadedOnly, std::optional<int> limit, SummaryOrder order,
                          const std::optional<QString>& exactKey, const QString& query)
{
    // The text goes through the same key function as a genre name and is then folded, because the
    // SQL compares it with folded keys. A blank query means no filter and lists all genres, while
    // a query with text that folds to nothing must list none; the check below separates the two.
    const QString folded = foldSearchText(genreKeyOf(query));
    if (!query.trimmed().isEmpty() && folded.isEmpty()) {
        return SummaryQuery{.matchesNothing = true};
    }
    return SummaryQuery{
        .sql = genreSummariesSql(downloadedOnly, exactKey.has_value(), !folded.isEmpty()),
        .folded = folded,
        .order = order,
        .exactKey = exactKey.value_or(QString()),
        .limit = limit.value_or(-1),
    };
}

// Gathered per genre key while the rows are read. `key` and `startsWithQuery` are filled in later,
// and only for the genres that are kept; `names` maps each spelling to its number of rows.
struct GenreTally {
    // Keys and names compare as SQLite's binary order does: by UTF-8 bytes.
    QByteArray key;
    qint64 songs = 0;
    QSet<QString> albums;
    QHash<QString, qint64> names;
    bool startsWithQuery = false;
};

// Each genre's songs, distinct albums and most used spelling (the most songs,
// then the first by name), counted from its rows in one pass: a common genre
// has thousands of them, which grouping them in SQL sorts more than once.
// Only albums that are neither provisional nor external count; they are
// looked up once each, or read all at once when the songs name a good part
// of them.
QList<GenreSummary> readSummaries(Connection& connection, const SummaryQuery& query)
{
    struct Row {
        QString key;
        QString name;
        std::optional<QString> albumId;
    };
    std::vector<Row> read;
    // Distinct album ids over all genres, so an album shared by many songs is looked up once. A
    // song without an album still counts as a song but adds nothing here.
    QSet<QString> albumIds;
    {
        Statement select = connection.prepare(query.sql);
        // The text is ?1 and the key ?2, each bound only where the
        // statement has it.
        if (!query.folded.isEmpty() || !query.exactKey.isEmpty()) {
            select.bindText(1, query.folded);
        }
        if (!query.exactKey.isEmpty()) {
            select.bindText(2, query.exactKey);
        }
        while (select.step() == StepResult::Row) {
            Row row{select.columnText(0), select.columnText(1), std::nullopt};
            if (!select.columnIsNull(2)) {
                row.albumId = select.columnText(2);
                albumIds.insert(*row.albumId);
            }
            read.push_back(std::move(row));
        }
    }
    QSet<QString> counted;
    if (!albumIds.isEmpty()) {
        constexpr char kCounted[] = "SELECT id FROM albums WHERE is_provisional = 0 AND is_external = 0";
        const qint64 albums = connection.queryInt64(QStringLiteral("SELECT count(*) FROM albums")).value_or(0);
        // Reads all albums once the songs name at least an eighth of them. With 4000 albums, 500
        // ids give 4000 >= 4000 and one full read, while 499 give 3992 and single lookups.
        if (qint64(albumIds.size()) * 8 >= albums) {
            Statement all = connection.prepare(QLatin1String(kCounted));
            while (all.step() == StepResult::Row) {
                counted.insert(all.columnText(0));
            }
        } else {
            Statement one = connection.prepare(QLatin1String(kCounted) + QStringLiteral(" AND id = ?1"));
            for (const QString& id : albumIds) {
                // SQLite refuses to bind to a statement that has been stepped and not reset, so
                // the reset comes first.
                one.reset();
                one.bindText(1, id);
                if (one.step() == StepResult::Row) {
                    counted.insert(id);
                }
            }
        }
    }
    QHash<QString, GenreTally> tallies;
    for (const Row& row : read) {
        GenreTally& tally = tallies[row.key];
        ++tally.songs;
        ++tally.names[row.name];
        if (row.albumId && counted.contains(*row.albumId)) {
            tally.albums.insert(*row.albumId);
        }
    }
    // Points into `tallies`, so nothing may be inserted there from here on: a rehash would move
    // the entries.
    std::vector<const GenreTally*> kept;
    kept.reserve(std::size_t(tallies.size()));
    {
        // Asks SQLite rather than folding in C++, so the match uses the same tarlo_fold as the
        // filter in genreSummariesSql.
        Statement position = connection.prepare(QStringLiteral("SELECT instr(tarlo_fold(?1), ?2)"));
        for (auto it = tallies.begin(); it != tallies.end(); ++it) {
            position.reset();
            position.bindText(1, it.key());
            position.bindText(2, query.folded);
            // instr counts from 1 and gives 0 for no match. For the text "rock", a folded key
            // "rock" gives 1 and counts as a prefix match, "punk rock" gives 6 and is kept without
            // it, and "jazz" gives 0 and is dropped.
            const qint64 at = position.step() == StepResult::Row ? position.columnInt64(0) : 0;
            if (!query.folded.isEmpty() && at <= 0) {
                continue;
            }
            it->key = it.key().toUtf8();
            it->startsWithQuery = at == 1;
            kept.push_back(&*it);
        }
    }
    // Ties fall through to the key. Keys are distinct because they come from a hash, so the order
    // is total; std::sort is not stable, and without this the genres that survive the limit could
    // differ between calls.
    const auto before = [order = query.order](const GenreTally* a, const GenreTally* b) {
        switch (order) {
        case SummaryOrder::name:
            break;
        case SummaryOrder::songs:
            if (a->songs != b->songs) {
                return a->songs > b->songs;
            }
            break;
        case SummaryOrder::albums:
            if (a->albums.size() != b->albums.size()) {
                return a->albums.size() > b->albums.size();
            }
            if (a->songs != b->songs) {
                return a->songs > b->songs;
            }
            break;
        case SummaryOrder::searchPrefix:
            if (a->startsWithQuery != b->startsWithQuery) {
                return a->startsWithQuery;
            }
            if (a->songs != b->songs) {
                return a->songs > b->songs;
            }
            break;
        }
        return a->key < b->key;
    };
    std::sort(kept.begin(), kept.end(), before);
    // Cut only after sorting, since the counts that decide the order are known only once all rows
    // are tallied. A limit of 0 gives an empty list.
    if (query.limit >= 0 && kept.size() > std::size_t(query.limit)) {
        kept.resize(std::size_t(query.limit));
    }
    QList<GenreSummary> rows;
    rows.reserve(qsizetype(kept.size()));
    for (const GenreTally* tally : kept) {
        const QString* best = nullptr;
        qint64 bestCount = 0;
        QByteArray bestBytes;
        for (auto it = tally->names.cbegin(); it != tally->names.cend(); ++it) {
            const QByteArray bytes = it.key().toUtf8();
            // The byte comparison settles ties, because the iteration order of a QHash is
            // arbitrary. If one key has "Hip-Hop" and "Hip Hop" with 12 songs each, "Hip Hop"
            // wins, as the blank (0x20) sorts before the hyphen (0x2D).
            if (!best || it.value() > bestCount || (it.value() == bestCount && bytes < bestBytes)) {
                best = &it.key();
                bestCount = it.value();
                bestBytes = bytes;
            }
        }
        rows.append(GenreSummary{QString::fromUtf8(tally->key), best ? *best : QString(), tally->songs,
                                 qint64(tally->albums.size())});
    }
    return rows;
}

} // namespace

QCoro::Task<QList<GenreSummary>> LibraryDao::getGenreSummaries(bool downloadedOnly, std::optional<int> limit,
                                                               GenreSortOrder order, std::optional<QString> exactKey,
                                                               QString query)
{
    const SummaryQuery summary = summaryQuery(downloadedOnly, limit, summaryOrderFor(order), exactKey, query);
    // Checked before the index is brought up to date, so a query that cannot match does not
    // trigger a rebuild.
    if (summary.matchesNothing) {
        co_return {};
    }
    co_await ensureGenreIndexCurrent();
    auto readSummaryRows = [summary](Connection& c) { return readSummaries(c, summary); };
    co_return co_await runRead(readSummaryRows);
}

QCoro::Task<QList<GenreSummary>> LibraryDao::getGenres(bool downloadedOnly, QString query, GenreSortOrder order)
{
    co_return co_await getGenreSummaries(downloadedOnly, std::nullopt, order, std::nullopt, std::move(query));
}

QCoro::Task<std::optional<GenreSummary>> LibraryDao::getGenreSummary(QString genreName)
{
    const QString key = genreKeyOf(genreName);
    if (key.isEmpty()) {
        co_return std::nullopt;
    }
    // All rows read for an exact key fall into one tally, so the limit of 1 cuts nothing off. The
    // counts cover the whole library, not only downloaded songs.
    const QList<GenreSummary> rows = co_await getGenreSummaries(false, 1, GenreSortOrder::name, key);
    if (rows.isEmpty()) {
        co_return std::nullopt;
    }
    co_return rows.front();
}

QCoro::Task<QList<GenreSummary>> LibraryDao::searchGenres(QString query)
{
    // summaryQuery treats a blank text as "no filter", which here would return five arbitrary
    // genres; a search without a usable key must return none.
    if (genreKeyOf(query).isEmpty()) {
        co_return {};
    }
    // Builds the query itself instead of calling getGenreSummaries, whose GenreSortOrder cannot
    // express the prefix order: genres starting with the text first, then those with more songs.
    const SummaryQuery summary = summaryQuery(false, 5, SummaryOrder::searchPrefix, std::nullopt, query);
    if (summary.matchesNothing) {
        co_return {};
    }
    co_await ensureGenreIndexCurrent();
    auto readMatchingSummaries = [summary](Connection& c) { return readSummaries(c, summary); };
    co_return co_await runRead(readMatchingSummaries);
}

QCoro::Task<QList<SongsTableData>> LibraryDao::getGenreSongs(QString genreName, bool downloadedOnly,
                                                             std::optional<int> limit, QString query,
                                                             GenreSongSort sort)
{
    const QString key = genreKeyOf(genreName);
    if (key.isEmpty()) {
        co_return {};
    }
    co_await ensureGenreIndexCurrent();
    const QString filter = normalizeSearchText(query);
    // Without a filter SQL can do the limiting, and a missing limit is bound as -1, which SQLite
    // reads as no limit.
    if (filter.isEmpty()) {
        const QString sql = genreSongsSql(QStringLiteral("s.*"), downloadedOnly, sort, true);
        auto readGenreSongs = [sql, key, limit](Connection& connection) {
            return dao::allRows<SongsTable>(connection, sql, {key, qint64(limit.value_or(-1)), qint64(0)});
        };
        co_return co_await runRead(readGenreSongs);
    }
    // With a filter the statement must not carry a LIMIT, as it would cut before the words are
    // tested: with a limit of 50, a match at position 60 would be lost. So the few columns needed
    // are read for all songs of the genre, and the limit applies to the ids that matched.
    const QString sql = genreSongsSql(
        QStringLiteral("s.id AS id, s.title AS title, s.artist_name AS artist, s.album_name AS album"), downloadedOnly,
        sort, false);
    auto filterGenreSongIds = [sql, key, filter](Connection& connection) {
        Statement select = connection.prepare(sql);
        select.bindText(1, key);
        QStringList kept;
        while (select.step() == StepResult::Row) {
            // NULL becomes a null QString, which matchesEveryWord leaves out.
            auto field = [&](int column) { return select.columnIsNull(column) ? QString() : select.columnText(column); };
            if (matchesEveryWord(filter, {field(1), field(2), field(3)})) {
                kept.append(select.columnText(0));
            }
        }
        return kept;
    };
    const QStringList ids = co_await runRead(filterGenreSongIds);
    co_return co_await getSongsByIds(takeFirst(ids, limit));
}

QCoro::Task<QList<AlbumsTableData>> LibraryDao::getGenreAlbums(QString genreName, bool downloadedOnly, int limit,
                                                               QString query, AlbumSortOrder sort)
{
    const QString key = genreKeyOf(genreName);
    if (key.isEmpty()) {
        co_return {};
    }
    co_await ensureGenreIndexCurrent();
    const QString filter = normalizeSearchText(query);
    // Same two paths as in getGenreSongs: SQL applies the limit when there is no filter, otherwise
    // the ids are filtered first and cut afterwards.
    if (filter.isEmpty()) {
        const QString sql = genreAlbumsSql(QStringLiteral("albums.*"), downloadedOnly, sort, true);
        auto readGenreAlbums = [sql, key, limit](Connection& connection) {
            return dao::allRows<AlbumsTable>(connection, sql, {key, qint64(limit), qint64(0)});
        };
        co_return co_await runRead(readGenreAlbums);
    }
    const QString sql = genreAlbumsSql(
        QStringLiteral("albums.id AS id, albums.name AS name, albums.artist_name AS artist"), downloadedOnly, sort,
        false);
    auto filterGenreAlbumIds = [sql, key, filter](Connection& connection) {
        Statement select = connection.prepare(sql);
        select.bindText(1, key);
        QStringList kept;
        while (select.step() == StepResult::Row) {
            auto field = [&](int column) { return select.columnIsNull(column) ? QString() : select.columnText(column); };
            // Only the album's name and artist are searched, so a word found only in a song title
            // does not bring up its album.
            if (matchesEveryWord(filter, {field(1), field(2)})) {
                kept.append(select.columnText(0));
            }
        }
        return kept;
    };
    const QStringList ids = co_await runRead(filterGenreAlbumIds);
    co_return co_await getAlbumsByIds(takeFirst(ids, limit));
}

} // namespace tarlo

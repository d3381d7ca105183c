#include "database/daos/library_dao.h"

#include "common/app_logger.h"
#include "common/error_description.h"
#include "common/task_timeout.h"
#include "common/uncaught_error_report.h"
#include "database/daos/library_dao_indexes.h"
#include "database/daos/library_dao_internal.h"
#include "database/rules/song_search_order.h"
#include "database/rules/song_search_text_rules.h"
#include "utils/search_text.h"
#include "utils/title_match_key.h"
#include "database/tables/database_tables.h"

#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <array>
#include <chrono>

namespace tarlo {

using namespace library_dao_detail;

namespace {

constexpr int kSongSearchBatch = 2000;
constexpr int kSongSearchRowsPerStatement = 300;

#define TARLO_SONG_FIELDS "songs.title || char(31) || ifnull(songs.artist_name, '') || char(31) || ifnull(songs.album_name, '')"

constexpr char kStaleSongSearchTest[] =
    "(t.source IS NOT (" TARLO_SONG_FIELDS " || char(31) || '4') OR t.match_title IS NULL)";

// A current row, or one of an older version whose three fields still agree:
// the source is the fields, or the fields and a separator. Checked by a
// function that compares bytes, since building the fields' text for every
// song of the library is what a search would spend its time on.
constexpr char kUsableSearchText[] =
    "tarlo_search_source_usable(t.source, songs.title, songs.artist_name, songs.album_name)";

#undef TARLO_SONG_FIELDS

constexpr char kSearchableSongFilter[] =
    "songs.server_deleted_at IS NULL"
    " AND (songs.is_provisional = 0 OR COALESCE(songs.catalog_availability, 'present') != 'pendingRebuild')"
    " AND (songs.is_provisional = 0"
    " OR EXISTS (SELECT 1 FROM cached_tracks c WHERE c.song_id = songs.id AND c.download_status = 'complete')"
    " OR EXISTS (SELECT 1 FROM play_queue_items r WHERE r.song_id = songs.id)"
    " OR EXISTS (SELECT 1 FROM playlist_songs r WHERE r.song_id = songs.id)"
    " OR EXISTS (SELECT 1 FROM play_history r WHERE r.song_id = songs.id)"
    " OR EXISTS (SELECT 1 FROM download_queue r WHERE r.song_id = songs.id)"
    " OR EXISTS (SELECT 1 FROM match_flow_songs r WHERE r.song_id = songs.id)"
    " OR EXISTS (SELECT 1 FROM scrobble_queue r WHERE r.song_id = songs.id)"
    " OR EXISTS (SELECT 1 FROM listenbrainz_feedback_queue r WHERE r.song_id = songs.id)"
    " OR EXISTS (SELECT 1 FROM star_sync_queue st WHERE st.item_type = 'song' AND st.item_id = songs.id))";

// The next stale songs after the given row: each batch starts where the last
// ended, so a refresh reads the library once rather than once more past all
// the rows it has made current for every batch.
QString staleBatchSql()
{
    return QStringLiteral("SELECT songs.id AS id, songs.title AS title, songs.artist_name AS artist_name, "
                          "songs.album_name AS album_name, songs.rowid AS song_row FROM songs "
                          "LEFT JOIN song_search_text t ON t.song_id = songs.id WHERE %1 AND songs.rowid > ?2 "
                          "ORDER BY songs.rowid LIMIT ?1")
        .arg(QLatin1String(kStaleSongSearchTest));
}

std::optional<QString> optionalColumn(const Statement& row, int column)
{
    if (row.columnIsNull(column)) {
        return std::nullopt;
    }
    return row.columnText(column);
}

struct SongFields {
    QString id;
    QString title;
    std::optional<QString> artist;
    std::optional<QString> album;
};

QList<SongsTableData> songsIn(Connection& connection, const QString& sql, const SqlParams& params)
{
    Statement select = connection.prepare(sql);
    bindParams(select, params);
    QList<SongsTableData> rows;
    while (select.step() == StepResult::Row) {
        rows.append(tablesOf(connection).songsTable().map(select));
    }
    return rows;
}

template <typename Table>
QList<typename Table::Data> inIdOrder(QList<typename Table::Data> rows, const QStringList& ids)
{
    QHash<QString, qsizetype> position;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        position.insert(rows[i].id, i);
    }
    QList<typename Table::Data> ordered;
    for (const QString& id : ids) {
        if (const auto it = position.constFind(id); it != position.constEnd()) {
            ordered.append(rows[*it]);
        }
    }
    return ordered;
}

// The query as the artist and album searches fold it.
QString foldedQuery(const QString& query)
{
    return foldSearchText(query.trimmed().toLower());
}

// ---- song search over the search order index ----

struct RankedSong {
    int rank;
    QString lowerTitle;
    QString id;
};

// compareSongSearchMatches, with the lower-cased title made once per song.
bool rankedBefore(const RankedSong& a, const RankedSong& b)
{
    if (a.rank != b.rank) {
        return a.rank < b.rank;
    }
    if (a.lowerTitle != b.lowerTitle) {
        return a.lowerTitle < b.lowerTitle;
    }
    return a.id < b.id;
}

// The best `limit` songs offered so far, in result order.
class TopSongs {
public:
    explicit TopSongs(int limit)
        : limit_(std::size_t(limit))
    {
    }

    bool full() const { return kept_.size() >= limit_; }
    const RankedSong& last() const { return kept_.back(); }
    const std::vector<RankedSong>& songs() const { return kept_; }

    // Whether a song ranked at least lowerBound, with this lower-cased title
    // or a later one, could still take a place.
    bool couldEnter(int lowerBound, const QString& lowerTitle) const
    {
        if (!full()) {
            return true;
        }
        if (lowerBound != last().rank) {
            return lowerBound < last().rank;
        }
        return lowerTitle <= last().lowerTitle;
    }

    void offer(RankedSong song)
    {
        if (full() && !rankedBefore(song, last())) {
            return;
        }
        kept_.insert(std::upper_bound(kept_.begin(), kept_.end(), song, rankedBefore), std::move(song));
        if (kept_.size() > limit_) {
            kept_.pop_back();
        }
    }

private:
    std::size_t limit_;
    std::vector<RankedSong> kept_;
};

struct Ranked {
    QStringList ids;
    bool computedOnTheFly = false;
    bool outOfStep = false;
};

// One read of the search order index, in title order. When lowerBound is
// set, no song it yields ranks below it. unseenBound (the same for every
// stream of a query): no song that none of the query's streams yields ranks
// below it.
// A positional stream reads the full-text table alone, with the offset of
// each row's first match, and reads a song only when that offset leaves it
// a chance to take a place (see matchBound); its lowerBound is that of the
// songs it may yield that no earlier stream has read.
// A prefix stream longer than its index also has a read of the whole
// table in its order (scanSql), taken when more rows than kIndexedRows share
// the indexed characters (countSql): each row the index yields is looked up
// in the table to compare the rest, and past that many rows reading the table
// through is cheaper.
struct SearchStream {
    QString sql;
    QString argument;
    std::optional<int> lowerBound;
    int unseenBound = 0;
    bool positional = false;
    QString scanSql;
    QString countSql;
    // For a whole artist or album: the texts that hold it, from their own
    // narrow index, each then looked up (textSql, lookupSql), in place of
    // reading the table through.
    QString textSql;
    QString lookupSql;
};

// Past this many songs passing the fallback's pattern test, reading the
// order table through is cheaper than looking each one up.
constexpr std::size_t kFallbackLookups = 3000;

// The prefix indexes cover up to this many characters.
constexpr int kIndexedPrefix = 3;

// See SearchStream: past this many rows sharing a prefix stream's indexed
// characters, the table is read through.
constexpr int kIndexedRows = 2000;

// The index drives each read (CROSS JOIN keeps the order of the tables), so
// the rows come in its title order and a read can stop early. A longer
// prefix is looked up by its first characters and then compared whole.
QString prefixStreamSql(const char* column, char index, int length)
{
    const int indexed = std::min(length, kIndexedPrefix);
    QString match = QStringLiteral("substr(x.%1, 1, %2) = ?1").arg(QLatin1String(column)).arg(length);
    if (length > indexed) {
        match = QStringLiteral("substr(x.%1, 1, %2) = substr(?1, 1, %2) AND ").arg(QLatin1String(column)).arg(indexed)
            + match;
    }
    return QStringLiteral("SELECT x.song_id, songs.title, x.search_text FROM song_search_order x "
                          "INDEXED BY idx_song_search_order_%1%2 CROSS JOIN songs ON songs.id = x.song_id "
                          "WHERE %3 AND %4 ORDER BY x.ord")
        .arg(QLatin1Char(index))
        .arg(indexed)
        .arg(match, QLatin1String(kSearchableSongFilter));
}

SearchStream prefixStream(const char* column, char index, int length, const QString& argument, int lowerBound,
                          int unseenBound)
{
    SearchStream stream{prefixStreamSql(column, index, length), argument, lowerBound, unseenBound};
    if (length > kIndexedPrefix) {
        stream.scanSql = QStringLiteral("SELECT x.song_id, songs.title, x.search_text FROM song_search_order x "
                                        "NOT INDEXED CROSS JOIN songs ON songs.id = x.song_id "
                                        "WHERE substr(x.%1, 1, %2) = ?1 AND %3 ORDER BY x.ord")
                             .arg(QLatin1String(column))
                             .arg(length)
                             .arg(QLatin1String(kSearchableSongFilter));
        stream.countSql = QStringLiteral("SELECT count(*) FROM (SELECT 1 FROM song_search_order x "
                                         "INDEXED BY idx_song_search_order_%1%2 WHERE substr(x.%3, 1, %2) = "
                                         "substr(?1, 1, %2) LIMIT %4)")
                              .arg(QLatin1Char(index))
                              .arg(kIndexedPrefix)
                              .arg(QLatin1String(column))
                              .arg(kIndexedRows + 1);
        // ?1 is the whole part and its bar: in the text it follows a bar,
        // and the album's ends the text.
        const bool artist = index == 'a';
        const bool whole = argument.endsWith(QLatin1Char('|'));
        if (whole && (artist || index == 'l')) {
            stream.textSql = QStringLiteral("SELECT rowid FROM song_search_text INDEXED BY idx_song_search_text_search "
                                            "WHERE instr(search_text, '|' || ?1) > 0");
            if (!artist) {
                stream.textSql += QStringLiteral(" OR substr(search_text, -length(?1)) = "
                                                 "'|' || substr(?1, 1, length(?1) - 1)");
            }
            stream.lookupSql = QStringLiteral("SELECT x.song_id, songs.title, x.search_text FROM song_search_text t "
                                              "CROSS JOIN song_search_order x ON x.song_id = t.song_id "
                                              "CROSS JOIN songs ON songs.id = x.song_id WHERE t.rowid = ?2 "
                                              "AND x.search_text = t.search_text AND x.%1 = ?1 AND %2")
                                   .arg(QLatin1String(column), QLatin1String(kSearchableSongFilter));
        }
    }
    return stream;
}

// The rows of the whole query's phrase in title order, with the character
// offset of their first match in the joined parts.
QString positionalStreamSql()
{
    return QStringLiteral("SELECT rowid, tarlo_first_match(song_search_fts) FROM song_search_fts "
                          "WHERE song_search_fts MATCH ?1 ORDER BY rowid");
}

// One song of the search order index, by its number.
QString orderedSongSql()
{
    return QStringLiteral("SELECT x.song_id, songs.title, x.search_text FROM song_search_order x "
                          "CROSS JOIN songs ON songs.id = x.song_id WHERE x.ord = ?1 AND %1")
        .arg(QLatin1String(kSearchableSongFilter));
}

// The lowest rank a song of the positional stream can have when the query
// first matches its joined parts at this offset, once the prefix streams
// have read every song whose title, artist or album starts with the query.
// At 0 only the joined parts can start with it (18 when they are the query);
// further in, the title holds it no earlier (20 plus the offset), and an
// artist or album that holds it but does not start with it ranks 29 or more.
int matchBound(int offset)
{
    if (offset <= 0) {
        return 18;
    }
    return std::min(20 + std::min(offset, 20), 29);
}

QString textStreamSql()
{
    return QStringLiteral("SELECT x.song_id, songs.title, x.search_text FROM song_search_fts f "
                          "CROSS JOIN song_search_order x ON x.ord = f.rowid CROSS JOIN songs ON songs.id = x.song_id "
                          "WHERE song_search_fts MATCH ?1 AND %1 ORDER BY f.rowid")
        .arg(QLatin1String(kSearchableSongFilter));
}

qsizetype codePoints(const QString& text)
{
    return text.toUcs4().size();
}

// The reads that find every song ranked below the unseen bound. A rank below
// 21 for a word of one or two characters means a title, artist or album that
// is the word or (title and artist) starts with it; a rank below 80 for
// longer words means a text holding the query or all its words, which the
// trigram table over the joined parts finds.
std::vector<SearchStream> searchStreams(const QString& normalized, const QStringList& words)
{
    std::vector<SearchStream> streams;
    if (words.size() == 1 && codePoints(normalized) <= 2) {
        const int length = int(codePoints(normalized));
        const QString whole = normalized + QLatin1Char('|');
        streams.push_back(prefixStream("search_text", 't', length + 1, whole, 0, 21));
        streams.push_back(prefixStream("artist_text", 'a', length + 1, whole, 8, 21));
        streams.push_back(prefixStream("search_text", 't', length, normalized, 10, 21));
        streams.push_back(prefixStream("album_text", 'l', length + 1, whole, 12, 21));
        streams.push_back(prefixStream("artist_text", 'a', length, normalized, 18, 21));
        return streams;
    }
    // The songs whose title, artist or album is or starts with the query,
    // each stream's bound holding once the earlier ones are seen; then the
    // rest of the songs that hold the query, by the offset of its match.
    const int length = int(codePoints(normalized));
    const QString whole = normalized + QLatin1Char('|');
    if (length <= kIndexedPrefix) {
        streams.push_back(prefixStream("search_text", 't', length + 1, whole, 0, 80));
        streams.push_back(prefixStream("artist_text", 'a', length + 1, whole, 8, 80));
        streams.push_back(prefixStream("search_text", 't', length, normalized, 10, 80));
    } else {
        // Many titles can share the indexed characters: the full-text table
        // finds the joined parts that start with the query (a title that
        // starts with it among them) without reading the others.
        streams.push_back({textStreamSql(), QLatin1Char('^') + fts5String(normalized), 0, 80});
        streams.push_back(prefixStream("artist_text", 'a', length + 1, whole, 8, 80));
    }
    streams.push_back(prefixStream("album_text", 'l', length + 1, whole, 12, 80));
    streams.push_back(prefixStream("artist_text", 'a', length, normalized, 18, 80));
    streams.push_back(prefixStream("album_text", 'l', length, normalized, 18, 80));
    // Its rows whose joined parts start with the query were all read by the
    // first stream when that is the full-text one; the rest rank 21 or more.
    const int positionalBound = length > kIndexedPrefix ? matchBound(1) : matchBound(0);
    streams.push_back({positionalStreamSql(), fts5String(normalized), positionalBound, 80, true});
    if (words.size() > 1) {
        QStringList terms;
        for (const QString& word : words) {
            if (codePoints(word) >= 3) {
                terms.append(fts5String(word));
            }
        }
        if (terms.isEmpty()) {
            return {};
        }
        // Songs that hold every word but not the whole query rank 45 or more.
        streams.push_back({textStreamSql(), terms.join(QLatin1Char(' ')), 45, 80});
    }
    return streams;
}

} // namespace

// ---- pure support ----

std::optional<int> LibraryDao::rankSearchText(const QString& searchText, const QString& normalizedQuery,
                                              const QStringList& tokens)
{
    // Views into the stored text: this runs once per candidate, often for
    // most of the library.
    const QStringView text(searchText);
    const qsizetype firstBar = text.indexOf(QLatin1Char('|'));
    const qsizetype secondBar = firstBar < 0 ? -1 : text.indexOf(QLatin1Char('|'), firstBar + 1);
    const qsizetype thirdBar = secondBar < 0 ? -1 : text.indexOf(QLatin1Char('|'), secondBar + 1);
    const QStringView title = firstBar < 0 ? text : text.first(firstBar);
    const QStringView artist = firstBar < 0 ? QStringView() : text.sliced(firstBar + 1, (secondBar < 0 ? text.size() : secondBar) - firstBar - 1);
    const QStringView album = secondBar < 0 ? QStringView() : text.sliced(secondBar + 1, (thirdBar < 0 ? text.size() : thirdBar) - secondBar - 1);
    std::optional<int> best;
    // A field's rank is its score plus its offset and no score is below 0,
    // so a field whose offset is not below the best so far cannot win.
    auto consider = [&](QStringView field, int offset) {
        if (best && *best <= offset) {
            return;
        }
        if (const auto score = searchFieldScore(field, normalizedQuery, tokens)) {
            best = std::min(best.value_or(*score + offset), *score + offset);
        }
    };
    consider(title, 0);
    consider(artist, 8);
    consider(album, 12);
    if (!best || *best > 18) {
        QString combined;
        combined.reserve(title.size() + artist.size() + album.size() + 2);
        for (const QStringView part : {title, artist, album}) {
            if (!part.isEmpty()) {
                if (!combined.isEmpty()) {
                    combined += QLatin1Char(' ');
                }
                combined += part;
            }
        }
        consider(combined, 18);
    }
    return best;
}

QString LibraryDao::songSearchGlobPattern(const QString& token)
{
    QString pattern = QStringLiteral("*");
    for (const char32_t codePoint : token.toUcs4()) {
        const QString unit = QString::fromUcs4(&codePoint, 1);
        if (codePoint == U'*' || codePoint == U'?' || codePoint == U'[') {
            pattern += QLatin1Char('[') + unit + QLatin1Char(']');
        } else {
            pattern += unit;
        }
        pattern += QLatin1Char('*');
    }
    return pattern;
}

bool LibraryDao::compareSongSearchMatches(const SongSearchMatch& a, const SongSearchMatch& b)
{
    if (a.rank != b.rank) {
        return a.rank < b.rank;
    }
    const QString titleA = a.title.toLower();
    const QString titleB = b.title.toLower();
    if (titleA != titleB) {
        return titleA < titleB;
    }
    return a.id < b.id;
}

QString LibraryDao::searchableSongFilter()
{
    return QLatin1String(kSearchableSongFilter);
}

QString LibraryDao::normalizeLooseQuery(const QString& query)
{
    // Letters and digits of every script stay: a query in kana or Cyrillic
    // must not come out empty.
    static const QRegularExpression separators(QStringLiteral("[^\\p{L}\\p{N}]+"));
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QString text = query.toLower();
    text.replace(separators, QStringLiteral(" "));
    text = text.trimmed();
    text.replace(blanks, QStringLiteral(" "));
    return text;
}

QString LibraryDao::escapeLikePattern(const QString& text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_')) {
            escaped += QLatin1Char('\\');
        }
        escaped += c;
    }
    return escaped;
}

// ---- song search text index ----

QCoro::Task<int> LibraryDao::refreshSongSearchIndex()
{
    auto body = [](LibraryDao dao) -> QCoro::Task<int> { co_return co_await dao.refreshSongSearchText(); };
    auto onError = [](std::exception_ptr error) {
        AppLogger::debug(QStringLiteral("Song search index refresh skipped: ") + errorMessage(error));
    };
    co_return co_await runIndexRefresh(&DerivedIndexState::songSearchRefresh, body, onError);
}

QCoro::Task<int> LibraryDao::refreshSongSearchText()
{
    int count = 0;
    qint64 after = 0;
    while (true) {
        const QString sql = staleBatchSql();
        auto readStaleBatch = [sql, after](Connection& connection) {
            Statement select = connection.prepare(sql);
            select.bindInt64(1, kSongSearchBatch);
            select.bindInt64(2, after);
            std::pair<QList<SongFields>, qint64> rows{{}, after};
            while (select.step() == StepResult::Row) {
                rows.first.append(SongFields{select.columnText(0), select.columnText(1), optionalColumn(select, 2),
                                             optionalColumn(select, 3)});
                rows.second = select.columnInt64(4);
            }
            return rows;
        };
        std::pair<QList<SongFields>, qint64> read = co_await runRead(readStaleBatch);
        after = read.second;
        const QList<SongFields> batch = std::move(read.first);
        if (batch.isEmpty()) {
            break;
        }
        auto buildEntries = [batch]() {
            QList<SongSearchTextTableData> built;
            built.reserve(batch.size());
            for (const SongFields& song : batch) {
                built.append(songSearchIndexEntry(song.id, song.title, song.artist, song.album));
            }
            return built;
        };
        QList<SongSearchTextTableData> entries = co_await onWorker(buildEntries);
        const bool written = co_await writeSongSearchEntries(std::move(entries));
        if (!written) {
            break;
        }
        count += int(batch.size());
        if (batch.size() < kSongSearchBatch) {
            break;
        }
    }
    auto deleteOrphans = [](Connection& connection) { connection.execute(QLatin1String(kDeleteSongSearchOrphansSql)); };
    co_await runWrite(deleteOrphans);
    try {
        co_await catchUpSongSearchOrder();
    } catch (const std::exception&) {
        AppLogger::debug(QStringLiteral("Song search index write skipped: ") + errorMessage(std::current_exception()));
    }
    co_return count;
}

QCoro::Task<void> LibraryDao::catchUpSongSearchOrder()
{
    // In pages, each in its own transaction, so other writes get their turn.
    const auto atomically = [](Connection& connection, auto work) {
        if (connection.inTransaction()) {
            return inSavepoint(connection, work);
        }
        Transaction transaction(connection, Transaction::Kind::Immediate);
        auto result = work(connection);
        transaction.commit();
        return result;
    };
    QString after;
    while (true) {
        auto page = [after, atomically](Connection& connection) {
            QString next = after;
            auto work = [&next](Connection& c) { return ::tarlo::catchUpSongSearchOrder(c, next, kSongSearchBatch); };
            const int looked = atomically(connection, work);
            return std::pair<int, QString>(looked, next);
        };
        const auto [looked, next] = co_await runWrite(page);
        if (looked == 0) {
            break;
        }
        after = next;
    }
    auto finish = [atomically](Connection& connection) {
        auto work = [](Connection& c) {
            finishSongSearchOrder(c);
            return true;
        };
        return atomically(connection, work);
    };
    co_await runWrite(finish);
}

QCoro::Task<bool> LibraryDao::writeSongSearchEntries(QList<SongSearchTextTableData> entries)
{
    auto writeInSlices = [entries = std::move(entries)](Connection& connection) {
        for (qsizetype start = 0; start < entries.size(); start += kSongSearchRowsPerStatement) {
            const QList<SongSearchTextTableData> slice = entries.mid(start, kSongSearchRowsPerStatement);
            // Each slice on its own: a failed one leaves the earlier ones.
            auto writeSlice = [&slice](Connection& c) { ::tarlo::writeSongSearchEntries(c, slice); };
            try {
                inSavepoint(connection, writeSlice);
            } catch (const std::exception&) {
                AppLogger::debug(QStringLiteral("Song search index write skipped: ")
                                 + errorMessage(std::current_exception()));
                return false;
            }
        }
        return true;
    };
    co_return co_await runWrite(writeInSlices);
}

QCoro::Task<bool> LibraryDao::hasStaleSongSearchRows()
{
    const QString sql =
        QStringLiteral("SELECT 1 FROM songs LEFT JOIN song_search_text t ON t.song_id = songs.id WHERE %1 LIMIT 1")
            .arg(QLatin1String(kStaleSongSearchTest));
    auto findStaleRow = [sql](Connection& connection) { return connection.queryInt64(sql).has_value(); };
    co_return co_await runRead(findStaleRow);
}

QCoro::Task<bool> LibraryDao::isSongSearchIndexCurrent()
{
    const QString sql = QStringLiteral(
                            "SELECT 1 FROM songs LEFT JOIN song_search_text t ON t.song_id = songs.id "
                            "WHERE songs.is_external = 0 AND songs.is_provisional = 0 "
                            "AND songs.server_deleted_at IS NULL AND %1 LIMIT 1")
                            .arg(QLatin1String(kStaleSongSearchTest));
    auto findUnindexedSong = [sql](Connection& connection) { return connection.queryInt64(sql).has_value(); };
    co_return !co_await runRead(findUnindexedSong);
}

QCoro::Task<void> LibraryDao::awaitSongSearchIndex()
{
    // The database's refresh writes only after this transaction: waiting
    // for it from inside would only spend the time.
    std::optional<Completer<int>> running = transaction_ ? std::nullopt : indexState().songSearchRefresh;
    if (!running && co_await hasStaleSongSearchRows()) {
        running = transaction_ ? std::nullopt : indexState().songSearchRefresh;
        if (!running) {
            running = share(refreshSongSearchIndex());
        }
    }
    if (running) {
        try {
            co_await withTimeout(running->wait(), std::chrono::seconds(2), QStringLiteral("song search index"));
        } catch (const TimeoutException&) {
            // Readers go on with what the index holds.
        }
    }
}

QCoro::Task<QList<ArtistsTableData>> LibraryDao::addLocalArtistsForHits(QStringList knownArtistIds,
                                                                       QStringList artistHitNames)
{
    QSet<QString> collected(knownArtistIds.cbegin(), knownArtistIds.cend());
    QList<ArtistsTableData> added;
    for (const QString& name : artistHitNames.mid(0, 3)) {
        for (ArtistsTableData& row : co_await searchArtists(name, false, 5)) {
            if (!namesMatch(row.name, name, false) || collected.contains(row.id)) {
                continue;
            }
            collected.insert(row.id);
            added.append(std::move(row));
        }
    }
    co_return added;
}

QCoro::Task<QList<SongsTableData>> LibraryDao::searchSongsByText(QString query, int limit)
{
    if (limit <= 0) {
        co_return {};
    }
    const QString normalized = normalizeSearchText(query);
    if (normalized.isEmpty()) {
        if (!query.trimmed().isEmpty()) {
            co_return {};
        }
        const QString browse = QStringLiteral("SELECT * FROM songs WHERE %1 ORDER BY title ASC, id ASC LIMIT ?")
                                   .arg(QLatin1String(kSearchableSongFilter));
        auto browseByTitle = [browse, limit](Connection& connection) {
            return songsIn(connection, browse, {qint64(limit)});
        };
        co_return co_await runRead(browseByTitle);
    }
    const QStringList words = normalized.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QStringList globs;
    QStringList patterns;
    for (const QString& word : words) {
        globs.append(QStringLiteral("t.search_text GLOB ?"));
        patterns.append(songSearchGlobPattern(word));
    }
    const QString candidates = QStringLiteral("SELECT songs.id AS id, songs.title AS title, "
                                              "songs.artist_name AS artist_name, songs.album_name AS album_name, "
                                              "CASE WHEN %1 THEN t.search_text END AS search_text FROM songs "
                                              "LEFT JOIN song_search_text t ON t.song_id = songs.id WHERE %2 "
                                              "AND (NOT %1 OR (%3))")
                                   .arg(QLatin1String(kUsableSearchText), QLatin1String(kSearchableSongFilter),
                                        globs.join(QStringLiteral(" AND ")));
    const std::vector<SearchStream> streams = searchStreams(normalized, words);
    // The index is read in one snapshot on the reader thread, which also
    // ranks, so the thread that asked does no work per song.
    auto rankMatches = [candidates, patterns, streams, normalized, words, limit](Connection& connection) {
        std::optional<Transaction> snapshot;
        if (!connection.inTransaction()) {
            snapshot.emplace(connection, Transaction::Kind::Deferred);
        }
        Ranked result;
        TopSongs top(limit);
        // Songs whose index row may be out of step are read as before, and
        // never from the index.
        QSet<QString> seen;
        {
            Statement listed = connection.prepare(QStringLiteral("SELECT song_id FROM song_search_dirty"));
            while (listed.step() == StepResult::Row) {
                seen.insert(listed.columnText(0));
            }
        }
        result.outOfStep = !seen.isEmpty();
        if (result.outOfStep) {
            Statement select = connection.prepare(
                candidates + QStringLiteral(" AND songs.id IN (SELECT song_id FROM song_search_dirty)"));
            for (int i = 0; i < patterns.size(); ++i) {
                select.bindText(i + 1, patterns[i]);
            }
            while (select.step() == StepResult::Row) {
                const QString id = select.columnText(0);
                const QString title = select.columnText(1);
                QString text;
                if (select.columnIsNull(4)) {
                    text = songSearchText(title, optionalColumn(select, 2), optionalColumn(select, 3));
                    result.computedOnTheFly = true;
                } else {
                    text = select.columnText(4);
                }
                if (const auto rank = rankSearchText(text, normalized, words)) {
                    top.offer(RankedSong{*rank, title.toLower(), id});
                }
            }
        }
        // A looked-up song (id, title, search text), ranked once however
        // many reads reach it.
        const auto offerSong = [&](Statement& song) {
            if (song.step() != StepResult::Row) {
                return;
            }
            const QString id = song.columnText(0);
            if (seen.contains(id)) {
                return;
            }
            seen.insert(id);
            if (const auto rank = rankSearchText(song.columnText(2), normalized, words)) {
                top.offer(RankedSong{*rank, song.columnText(1).toLower(), id});
            }
        };
        const auto read = [&](const SearchStream& stream) {
            const QString& argument = stream.argument;
            const std::optional<int> lowerBound = stream.lowerBound;
            bool readThrough = false;
            if (!stream.countSql.isEmpty()) {
                Statement count = connection.prepare(stream.countSql);
                count.bindText(1, argument);
                readThrough = count.step() == StepResult::Row && count.columnInt64(0) > kIndexedRows;
            }
            if (readThrough && !stream.textSql.isEmpty()) {
                std::vector<qint64> holding;
                {
                    Statement texts = connection.prepare(stream.textSql);
                    texts.bindText(1, argument);
                    while (texts.step() == StepResult::Row) {
                        holding.push_back(texts.columnInt64(0));
                    }
                }
                std::sort(holding.begin(), holding.end());
                Statement song = connection.prepare(stream.lookupSql);
                song.bindText(1, argument);
                for (const qint64 rowid : holding) {
                    song.reset();
                    song.bindInt64(2, rowid);
                    offerSong(song);
                }
                return;
            }
            Statement select = connection.prepare(readThrough ? stream.scanSql : stream.sql);
            if (!argument.isNull()) {
                select.bindText(1, argument);
            }
            while (select.step() == StepResult::Row) {
                const QString id = select.columnText(0);
                if (seen.contains(id)) {
                    continue;
                }
                const QString lowerTitle = select.columnText(1).toLower();
                // Rows come in title order and none ranks below the bound.
                if (lowerBound && !top.couldEnter(*lowerBound, lowerTitle)) {
                    break;
                }
                seen.insert(id);
                if (const auto rank = rankSearchText(select.columnText(2), normalized, words)) {
                    top.offer(RankedSong{*rank, lowerTitle, id});
                }
            }
        };
        // The positional stream reads a song only while its bound leaves
        // it a chance: below the last place's rank, or at that rank with a
        // title no later than the last place's (rows come in title order,
        // so those are the rows up to the last of that title). The matches
        // are read first, alone, and their songs taken lowest bound first:
        // a query most songs hold would otherwise read every song whose
        // match lies past its title before the ones that fill the places.
        const auto readPositional = [&](const QString& sql, const QString& argument) {
            std::array<std::vector<qint64>, 30> byBound;
            {
                Statement matches = connection.prepare(sql);
                matches.bindText(1, argument);
                while (matches.step() == StepResult::Row) {
                    byBound[std::size_t(matchBound(int(matches.columnInt64(1))))].push_back(matches.columnInt64(0));
                }
            }
            Statement song = connection.prepare(orderedSongSql());
            Statement titleEnd = connection.prepare(QStringLiteral(
                "SELECT ord FROM song_search_order WHERE title_key <= ?1 AND ord > 0 "
                "ORDER BY title_key DESC, song_id DESC LIMIT 1"));
            std::optional<RankedSong> endFor;
            qint64 endOrd = 0;
            for (int bound = 0; bound < int(byBound.size()); ++bound) {
                if (top.full() && bound > top.last().rank) {
                    break;
                }
                for (const qint64 ord : byBound[std::size_t(bound)]) {
                    if (top.full()) {
                        const RankedSong& last = top.last();
                        if (bound > last.rank) {
                            break;
                        }
                        if (bound == last.rank) {
                            if (!endFor || endFor->id != last.id || endFor->rank != last.rank) {
                                titleEnd.reset();
                                titleEnd.bindBlob(1, songSearchLowerTitleKey(last.lowerTitle));
                                endOrd = titleEnd.step() == StepResult::Row ? titleEnd.columnInt64(0) : 0;
                                endFor = last;
                            }
                            // Within a bound the rows are in title order.
                            if (ord > endOrd) {
                                break;
                            }
                        }
                    }
                    song.reset();
                    song.bindInt64(1, ord);
                    offerSong(song);
                }
            }
        };
        bool settled = !streams.empty();
        for (const SearchStream& stream : streams) {
            if (stream.positional) {
                // Its matches are read whole before any is taken: not at
                // all when none of them can take a place.
                if (!top.full() || *stream.lowerBound <= top.last().rank) {
                    readPositional(stream.sql, stream.argument);
                }
            } else {
                read(stream);
            }
        }
        if (!streams.empty()) {
            const int unseenBound = streams.front().unseenBound;
            settled = top.full() && top.last().rank < unseenBound;
        }
        if (!settled) {
            // Whatever the index could not rule out: the other songs whose
            // text passes the same pattern test as before. The test runs over
            // the narrow index of the texts alone; most queries that get here
            // pass for few songs, and only those are read. A song's row in
            // the search order holds the same text unless it is out of step,
            // and those were read above.
            QStringList textGlobs;
            QStringList rowGlobs;
            for (qsizetype i = 0; i < patterns.size(); ++i) {
                textGlobs.append(QStringLiteral("search_text GLOB ?%1").arg(i + 1));
                rowGlobs.append(QStringLiteral("x.search_text GLOB ?%1").arg(i + 1));
            }
            const auto bindPatterns = [&patterns](Statement& select) {
                for (int i = 0; i < patterns.size(); ++i) {
                    select.bindText(i + 1, patterns[i]);
                }
            };
            const auto offer = [&](Statement& select) {
                const QString id = select.columnText(0);
                if (seen.contains(id)) {
                    return;
                }
                seen.insert(id);
                if (const auto rank = rankSearchText(select.columnText(2), normalized, words)) {
                    top.offer(RankedSong{*rank, select.columnText(1).toLower(), id});
                }
            };
            std::vector<qint64> passing;
            bool many = false;
            {
                Statement texts = connection.prepare(
                    QStringLiteral("SELECT rowid FROM song_search_text INDEXED BY idx_song_search_text_search WHERE %1")
                        .arg(textGlobs.join(QStringLiteral(" AND "))));
                bindPatterns(texts);
                while (!many && texts.step() == StepResult::Row) {
                    passing.push_back(texts.columnInt64(0));
                    many = passing.size() > kFallbackLookups;
                }
            }
            if (!many) {
                std::sort(passing.begin(), passing.end());
                Statement song = connection.prepare(
                    QStringLiteral("SELECT x.song_id, songs.title, x.search_text FROM song_search_text t "
                                   "CROSS JOIN song_search_order x ON x.song_id = t.song_id "
                                   "CROSS JOIN songs ON songs.id = x.song_id "
                                   "WHERE t.rowid = ?1 AND x.search_text = t.search_text AND %1")
                        .arg(QLatin1String(kSearchableSongFilter)));
                for (const qint64 rowid : passing) {
                    song.reset();
                    song.bindInt64(1, rowid);
                    if (song.step() == StepResult::Row) {
                        offer(song);
                    }
                }
            } else {
                // The order rows are read in their own order, each song then
                // looked up: led by the songs, every one of them is looked
                // up in the order table before the test.
                Statement select = connection.prepare(
                    QStringLiteral("SELECT x.song_id, songs.title, x.search_text FROM song_search_order x "
                                   "CROSS JOIN songs ON songs.id = x.song_id WHERE %1 AND %2")
                        .arg(rowGlobs.join(QStringLiteral(" AND ")), QLatin1String(kSearchableSongFilter)));
                bindPatterns(select);
                while (select.step() == StepResult::Row) {
                    offer(select);
                }
            }
        }
        if (snapshot) {
            snapshot->commit();
        }
        for (const RankedSong& song : top.songs()) {
            result.ids.append(song.id);
        }
        return result;
    };
    const Ranked ranked = co_await runRead(rankMatches);
    QList<SongsTableData> songs = co_await getSongsByIds(ranked.ids);

    // Bring the index up to date later; a DAO on a transaction leaves that
    // to the next search outside it. Every change that can make a row stale
    // lists its song as out of step, so with none listed there is nothing
    // to look for.
    if (!transaction_ && !indexState().songSearchRefresh && (ranked.computedOnTheFly || ranked.outOfStep)) {
        LibraryDao copy = *this;
        const bool needsWork = ranked.computedOnTheFly;
        launchDetached(
            [](LibraryDao dao, bool needsWork) -> QCoro::Task<void> {
                try {
                    if (dao.indexState().songSearchRefresh) {
                        co_return;
                    }
                    bool stale = needsWork;
                    if (!stale) {
                        stale = co_await dao.hasStaleSongSearchRows();
                    }
                    if (!stale) {
                        co_return;
                    }
                    co_await dao.refreshSongSearchIndex();
                } catch (const std::exception&) {
                    AppLogger::debug(QStringLiteral("Song search index stale check skipped: ")
                                     + errorMessage(std::current_exception()));
                }
            }(copy, needsWork),
            QStringLiteral("Song search index stale check"));
    }
    co_return songs;
}

QCoro::Task<QList<SongsTableData>> LibraryDao::browseSongsForMatchFlow()
{
    auto browseFirstSongs = [](Connection& connection) {
        return songsIn(connection,
                       QStringLiteral("SELECT * FROM songs WHERE server_deleted_at IS NULL AND is_provisional = 0 "
                                      "ORDER BY title ASC, id ASC LIMIT 80"),
                       {});
    };
    co_return co_await runRead(browseFirstSongs);
}

// ---- artist and album searches ----

namespace {

// Each name is folded once per row (the materialised table), not once per
// test in the filter and the ranking: a query most names hold ranks them all.
// An album's artist is folded only where the album's own name does not
// match, the one case that reads it.
constexpr char kArtistSearchSql[] =
    "WITH folded AS MATERIALIZED (SELECT id, name, tarlo_fold(name) AS n FROM artists WHERE is_provisional = 0) "
    "SELECT id FROM folded WHERE n LIKE ?3 ESCAPE '\\' "
    "ORDER BY CASE WHEN n = ?1 THEN 0 WHEN n LIKE ?2 ESCAPE '\\' THEN 1 ELSE 2 END, name ASC LIMIT ?4";

constexpr char kAlbumSearchSql[] =
    "WITH folded AS MATERIALIZED (SELECT id, name, year, artist_name, tarlo_fold(name) AS n "
    "FROM albums WHERE is_provisional = 0) "
    "SELECT id FROM folded WHERE n LIKE ?3 ESCAPE '\\' OR tarlo_fold(artist_name) LIKE ?3 ESCAPE '\\' "
    "ORDER BY CASE WHEN n LIKE ?3 ESCAPE '\\' "
    "THEN CASE WHEN n = ?1 THEN 0 WHEN n LIKE ?2 ESCAPE '\\' THEN 1 ELSE 2 END "
    "ELSE CASE WHEN tarlo_fold(artist_name) = ?1 THEN 3 WHEN tarlo_fold(artist_name) LIKE ?2 ESCAPE '\\' THEN 4 "
    "ELSE 5 END END, year DESC, name ASC LIMIT ?4";

QStringList rankedIds(Connection& connection, const char* sql, const QString& folded, int limit)
{
    const QString escaped = LibraryDao::escapeLikePattern(folded);
    Statement select = connection.prepare(QLatin1String(sql));
    bindParams(select, {folded, escaped + QLatin1Char('%'), QLatin1Char('%') + escaped + QLatin1Char('%'),
                        qint64(limit)});
    QStringList ids;
    while (select.step() == StepResult::Row) {
        ids.append(select.columnText(0));
    }
    return ids;
}

} // namespace

QCoro::Task<QList<ArtistsTableData>> LibraryDao::searchArtists(QString query, bool includeInitials, int limit)
{
    const QString folded = foldedQuery(query);
    if (folded.isEmpty() || limit <= 0) {
        co_return {};
    }
    auto rankArtists = [folded, limit](Connection& connection) {
        return rankedIds(connection, kArtistSearchSql, folded, limit);
    };
    QStringList ids = co_await runRead(rankArtists);
    if (includeInitials) {
        ids.append(co_await findArtistIdsByInitials(query, ids));
    }
    if (ids.isEmpty()) {
        co_return {};
    }
    co_return co_await getArtistsByIds(ids);
}

QCoro::Task<QStringList> LibraryDao::findArtistIdsByInitials(QString query, QStringList alreadyFound)
{
    const std::optional<QString> key = initialsQuery(query);
    if (!key) {
        co_return {};
    }
    // Matched on the reader's thread as the names are read, in name order,
    // stopping at the fifth: no list of every artist comes back to fold.
    auto matchInitials = [key = *key, found = QSet<QString>(alreadyFound.begin(), alreadyFound.end())](
                      Connection& connection) {
        Statement select =
            connection.prepare(QStringLiteral("SELECT id, name FROM artists WHERE is_provisional = 0 ORDER BY name"));
        QStringList ids;
        while (ids.size() < 5 && select.step() == StepResult::Row) {
            const QString id = select.columnText(0);
            if (!found.contains(id) && initialsKeys(select.columnText(1)).contains(key)) {
                ids.append(id);
            }
        }
        return ids;
    };
    co_return co_await runRead(matchInitials);
}

QCoro::Task<QList<AlbumsTableData>> LibraryDao::searchAlbums(QString query, int limit)
{
    const QString folded = foldedQuery(query);
    if (folded.isEmpty() || limit <= 0) {
        co_return {};
    }
    auto rankAlbums = [folded, limit](Connection& connection) {
        return rankedIds(connection, kAlbumSearchSql, folded, limit);
    };
    const QStringList ids = co_await runRead(rankAlbums);
    if (ids.isEmpty()) {
        co_return {};
    }
    co_return co_await getAlbumsByIds(ids);
}

QCoro::Task<QList<SongsTableData>> LibraryDao::searchSongsForReconciliation(QString query)
{
    const QString simplified = normalizeLooseQuery(query);
    if (simplified.isEmpty()) {
        co_return {};
    }
    const QString escaped = escapeLikePattern(simplified);
    auto readLooseMatches = [simplified, escaped](Connection& connection) {
        return songsIn(
            connection,
            QStringLiteral(
                "SELECT s.*, CASE WHEN s.starred IS NOT NULL OR al.starred IS NOT NULL THEN 0 ELSE 1 END AS liked_rank, "
                "CASE WHEN LOWER(s.title) = ?1 THEN 0 WHEN LOWER(s.title) LIKE ?2 || '%' ESCAPE '\\' THEN 1 "
                "WHEN LOWER(s.title) LIKE ?3 ESCAPE '\\' THEN 2 ELSE 3 END AS title_rank "
                "FROM songs s LEFT JOIN albums al ON al.id = s.album_id "
                "WHERE s.server_deleted_at IS NULL AND s.is_provisional = 0 "
                "AND (LOWER(s.title) LIKE ?3 ESCAPE '\\' OR LOWER(COALESCE(s.artist_name, '')) LIKE ?3 ESCAPE '\\' "
                "OR LOWER(COALESCE(s.album_name, '')) LIKE ?3 ESCAPE '\\') "
                "ORDER BY title_rank ASC, liked_rank ASC, LOWER(s.title) ASC, s.id ASC LIMIT ?4"),
            {simplified, escaped, QLatin1Char('%') + escaped + QLatin1Char('%'), qint64(60)});
    };
    co_return co_await runRead(readLooseMatches);
}

QCoro::Task<QSet<QString>> LibraryDao::getLikedSongIds()
{
    auto readLikedIds = [](Connection& connection) {
        Statement select = connection.prepare(
            QStringLiteral("SELECT s.id FROM songs s LEFT JOIN albums al ON al.id = s.album_id "
                           "WHERE s.server_deleted_at IS NULL AND s.is_provisional = 0 "
                           "AND (s.starred IS NOT NULL OR al.starred IS NOT NULL)"));
        QSet<QString> ids;
        while (select.step() == StepResult::Row) {
            ids.insert(select.columnText(0));
        }
        return ids;
    };
    co_return co_await runRead(readLikedIds);
}

// ---- shared by the derived-index files ----

DerivedIndexState& LibraryDao::indexState()
{
    return *sharedIndexState();
}

std::shared_ptr<DerivedIndexState> LibraryDao::sharedIndexState()
{
    return database_.sharedState<DerivedIndexState>();
}

QCoro::Task<int> LibraryDao::runIndexRefresh(RefreshSlot slot, std::function<QCoro::Task<int>(LibraryDao)> body,
                                             std::function<void(std::exception_ptr)> onError)
{
    if (transaction_) {
        // Its statements run on the caller's transaction, which waits for
        // the refresh before it ends, even when the caller stops waiting.
        Completer<Unit> ended;
        transaction_->holdOpenFor(ended);
        int count = 0;
        try {
            count = co_await body(*this);
        } catch (...) {
            onError(std::current_exception());
        }
        ended.complete(Unit{});
        co_return count;
    }
    // Shared by every caller on the database, so it runs under none of
    // their scopes.
    LibraryDao& onDatabase = database_.libraryDao();
    auto start = [onDatabase, body]() { return body(onDatabase); };
    co_return co_await singleFlight(sharedIndexState(), slot, start, std::move(onError));
}

namespace library_dao_detail {

QCoro::Task<int> singleFlight(std::shared_ptr<DerivedIndexState> state, RefreshSlot slot,
                              std::function<QCoro::Task<int>()> start,
                              std::function<void(std::exception_ptr)> onError)
{
    std::optional<Completer<int>> running = (*state).*slot;
    if (!running) {
        Completer<int> done;
        (*state).*slot = done;
        running = done;
        launchDetached(
            [](std::shared_ptr<DerivedIndexState> state, RefreshSlot slot, Completer<int> done,
               std::function<QCoro::Task<int>()> start,
               std::function<void(std::exception_ptr)> onError) -> QCoro::Task<void> {
                int count = 0;
                try {
                    count = co_await start();
                } catch (...) {
                    onError(std::current_exception());
                }
                if ((*state).*slot && *((*state).*slot) == done) {
                    ((*state).*slot).reset();
                }
                done.complete(count);
            }(state, slot, done, std::move(start), std::move(onError)),
            QStringLiteral("Derived index refresh"));
    }
    co_return co_await running->wait();
}

QString errorMessage(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return errorText(error);
    }
}

QString refreshFailureText(const QString& prefix, const std::exception_ptr& error)
{
    return prefix + QStringLiteral("(") + typeNameOf(error) + QStringLiteral("): ") + errorMessage(error)
        + QLatin1Char('\n') + captureStackTrace();
}

} // namespace library_dao_detail

QCoro::Task<QStringList> LibraryDao::filterMatchingArtists(QStringList libraryKeys, QSet<QString> artistKeys,
                                                           QSet<QString> artistTokens)
{
    auto filter = [libraryKeys, artistKeys, artistTokens] {
        const auto longerThanOne = [](const QString& text) { return text.toUcs4().size() > 1; };
        QStringList kept;
        for (const QString& key : libraryKeys) {
            bool keep = artistKeys.contains(key);
            if (!keep && longerThanOne(key)) {
                keep = std::any_of(artistKeys.begin(), artistKeys.end(), [&](const QString& artist) {
                    return longerThanOne(artist) && (key.contains(artist) || artist.contains(key));
                });
            }
            if (!keep) {
                const QStringList words = key.split(QLatin1Char(' '), Qt::SkipEmptyParts);
                keep = std::any_of(words.begin(), words.end(),
                                   [&artistTokens](const QString& word) { return artistTokens.contains(word); });
            }
            if (keep) {
                kept.append(key);
            }
        }
        return kept;
    };
    co_return co_await onWorker(std::move(filter));
}

QCoro::Task<QList<SongsTableData>> LibraryDao::loadTrackMatchCandidates(QList<std::pair<QString, QString>> tracks)
{
    co_await awaitSongSearchIndex();
    QSet<QString> titleKeys;
    QSet<QString> artistKeys;
    QSet<QString> artistTokens;
    for (const auto& [artist, title] : tracks) {
        const QString titleKey = titleMatchKey(title);
        if (!titleKey.isEmpty()) {
            titleKeys.insert(titleKey);
        }
        const QString artistKey = titleMatchKey(artist);
        if (!artistKey.isEmpty()) {
            artistKeys.insert(artistKey);
            for (const QString& word : artistKey.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                if (word.toUcs4().size() > 1) {
                    artistTokens.insert(word);
                }
            }
        }
    }
    QStringList keptArtists;
    if (!artistKeys.isEmpty()) {
        auto read = [](Connection& connection) {
            Statement select = connection.prepare(
                QStringLiteral("SELECT DISTINCT match_artist AS a FROM song_search_text WHERE match_artist <> ''"));
            QStringList keys;
            while (select.step() == StepResult::Row) {
                keys.append(select.columnText(0));
            }
            return keys;
        };
        keptArtists = co_await filterMatchingArtists(co_await runRead(std::move(read)), artistKeys, artistTokens);
    }
    QStringList sortedTitles(titleKeys.begin(), titleKeys.end());
    sortedTitles.sort();
    const SqlParams params{jsonIdList(sortedTitles), jsonIdList(keptArtists)};
    const QString sql =
        QStringLiteral("SELECT songs.*, %1 AS index_stale FROM songs "
                       "LEFT JOIN song_search_text t ON t.song_id = songs.id "
                       "WHERE songs.server_deleted_at IS NULL AND songs.is_provisional = 0 AND (songs.id IN ("
                       "SELECT song_id FROM song_search_text WHERE match_title IN (SELECT value FROM json_each(?)) "
                       "UNION SELECT song_id FROM song_search_text "
                       "WHERE match_artist IN (SELECT value FROM json_each(?))) OR %1)")
            .arg(QLatin1String(kStaleSongSearchTest));
    // Mapped on the reader thread, so a long list does not hold up the
    // event loop.
    auto read = [sql, params](Connection& connection) {
        Statement select = connection.prepare(sql);
        bindParams(select, params);
        const int staleColumn = select.columnIndex(QStringLiteral("index_stale"));
        const SongsTable& table = tablesOf(connection).songsTable();
        std::pair<QList<SongsTableData>, bool> result{{}, false};
        while (select.step() == StepResult::Row) {
            result.first.append(table.map(select));
            result.second = result.second || select.columnInt64(staleColumn) != 0;
        }
        return result;
    };
    auto [rows, anyStale] = co_await runRead(std::move(read));
    if (anyStale) {
        Completer<int> started = share(refreshSongSearchIndex());
        Q_UNUSED(started);
    }
    co_return rows;
}

} // namespace tarlo

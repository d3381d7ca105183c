#include "database/rules/song_search_order.h"

#include "database/sqlite/connection.h"

#include <QList>
#include <QStringList>

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

namespace tarlo {

namespace {

// Rows are numbered this far apart, so that new songs fit between two
// neighbours many times before the whole table is numbered again.
constexpr qint64 kOrderSpacing = qint64(1) << 32;

// Out-of-step songs beyond this many are placed all at once and the table is
// numbered again, instead of one by one between neighbours, when they are
// also more than a kBulkShare-th of the rows: numbering again rewrites every
// row and rebuilds the full-text table, which for a large library costs more
// than placing some thousands of songs.
constexpr int kBulkPlacement = 256;
constexpr qint64 kBulkShare = 4;

// Lists a song as out of step. Without a conflict clause: inside an upsert
// the outer statement's conflict handling would replace an OR IGNORE.
#define LIST_DIRTY(id) \
    "INSERT INTO song_search_dirty(song_id) SELECT " id " WHERE NOT EXISTS " \
    "(SELECT 1 FROM song_search_dirty WHERE song_id = " id "); "

constexpr const char* kObjects[] = {
    "CREATE TABLE IF NOT EXISTS song_search_order(ord INTEGER PRIMARY KEY, song_id TEXT NOT NULL UNIQUE, "
    "title_key BLOB NOT NULL, title TEXT NOT NULL, search_text TEXT NOT NULL, artist_text TEXT NOT NULL, "
    "album_text TEXT NOT NULL, combined_text TEXT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS idx_song_search_order_title ON song_search_order(title_key, song_id)",
    "CREATE INDEX IF NOT EXISTS idx_song_search_order_t1 ON song_search_order(substr(search_text, 1, 1))",
    "CREATE INDEX IF NOT EXISTS idx_song_search_order_t2 ON song_search_order(substr(search_text, 1, 2))",
    "CREATE INDEX IF NOT EXISTS idx_song_search_order_t3 ON song_search_order(substr(search_text, 1, 3))",
    "CREATE INDEX IF NOT EXISTS idx_song_search_order_a1 ON song_search_order(substr(artist_text, 1, 1))",
    "CREATE INDEX IF NOT EXISTS idx_song_search_order_a2 ON song_search_order(substr(artist_text, 1, 2))",
    "CREATE INDEX IF NOT EXISTS idx_song_search_order_a3 ON song_search_order(substr(artist_text, 1, 3))",
    "CREATE INDEX IF NOT EXISTS idx_song_search_order_l2 ON song_search_order(substr(album_text, 1, 2))",
    "CREATE INDEX IF NOT EXISTS idx_song_search_order_l3 ON song_search_order(substr(album_text, 1, 3))",
    "CREATE VIRTUAL TABLE IF NOT EXISTS song_search_fts USING fts5(combined_text, content='song_search_order', "
    "content_rowid='ord', tokenize='trigram case_sensitive 1')",
    "CREATE TRIGGER IF NOT EXISTS song_search_dirty_song_insert AFTER INSERT ON songs BEGIN "
    LIST_DIRTY("new.id") "END",
    "CREATE TRIGGER IF NOT EXISTS song_search_dirty_song_update AFTER UPDATE OF id, title, artist_name, album_name "
    "ON songs BEGIN " LIST_DIRTY("old.id") LIST_DIRTY("new.id") "END",
    "CREATE TRIGGER IF NOT EXISTS song_search_dirty_text_insert AFTER INSERT ON song_search_text BEGIN "
    LIST_DIRTY("new.song_id") "END",
    "CREATE TRIGGER IF NOT EXISTS song_search_dirty_text_update AFTER UPDATE ON song_search_text BEGIN "
    LIST_DIRTY("old.song_id") LIST_DIRTY("new.song_id") "END",
    "CREATE TRIGGER IF NOT EXISTS song_search_dirty_text_delete AFTER DELETE ON song_search_text BEGIN "
    LIST_DIRTY("old.song_id") "END",
};

#undef LIST_DIRTY

bool bulkPlacementPays(Connection& connection)
{
    const qint64 outOfStep = connection.queryInt64(QStringLiteral("SELECT count(*) FROM song_search_dirty")).value_or(0);
    const qint64 rows = connection.queryInt64(QStringLiteral("SELECT count(*) FROM song_search_order")).value_or(0);
    return outOfStep * kBulkShare > rows;
}

bool tableExists(Connection& connection, const char* name)
{
    Statement select =
        connection.prepare(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?"));
    select.bindText(1, QString::fromLatin1(name));
    return select.step() == StepResult::Row;
}

struct Part {
    QString artist;
    QString album;
    // The non-empty parts joined by blanks, the text the rank also scores:
    // a query of several words may span two parts in it.
    QString combined;
};

// The parts of a search text, as the rank splits it.
Part partsOf(const QString& searchText)
{
    const QStringList parts = searchText.split(QLatin1Char('|'));
    QStringList present;
    for (qsizetype i = 0; i < 3; ++i) {
        if (!parts.value(i).isEmpty()) {
            present.append(parts.value(i));
        }
    }
    return Part{parts.value(1), parts.value(2), present.join(QLatin1Char(' '))};
}

struct DirtySong {
    QString id;
    bool present = false;
    QString title;
    std::optional<QString> searchText;
};

void forget(Connection& connection, const QString& songId, bool keepFts)
{
    CachedStatement select =
        connection.cached(QStringLiteral("SELECT ord, combined_text FROM song_search_order WHERE song_id = ?"));
    select->bindText(1, songId);
    if (select->step() != StepResult::Row) {
        return;
    }
    const qint64 ord = select->columnInt64(0);
    const QString combined = select->columnText(1);
    select->reset();
    if (keepFts && ord > 0) {
        CachedStatement unindex = connection.cached(QStringLiteral(
            "INSERT INTO song_search_fts(song_search_fts, rowid, combined_text) VALUES ('delete', ?, ?)"));
        unindex->bindInt64(1, ord);
        unindex->bindText(2, combined);
        unindex->run();
    }
    CachedStatement remove = connection.cached(QStringLiteral("DELETE FROM song_search_order WHERE ord = ?"));
    remove->bindInt64(1, ord);
    remove->run();
}

std::optional<qint64> neighbour(Connection& connection, const QByteArray& key, const QString& id, bool before)
{
    CachedStatement select = connection.cached(
        before ? QStringLiteral("SELECT ord FROM song_search_order WHERE (title_key, song_id) < (?, ?) "
                                "ORDER BY title_key DESC, song_id DESC LIMIT 1")
               : QStringLiteral("SELECT ord FROM song_search_order WHERE (title_key, song_id) > (?, ?) "
                                "ORDER BY title_key ASC, song_id ASC LIMIT 1"));
    select->bindBlob(1, key);
    select->bindText(2, id);
    if (select->step() != StepResult::Row) {
        return std::nullopt;
    }
    return select->columnInt64(0);
}

// A number between the neighbours of the key, or nothing when there is no
// room (or the neighbours are not yet numbered in order).
std::optional<qint64> placeBetween(Connection& connection, const QByteArray& key, const QString& id)
{
    const std::optional<qint64> before = neighbour(connection, key, id, true);
    const std::optional<qint64> after = neighbour(connection, key, id, false);
    if ((before && *before <= 0) || (after && *after <= 0)) {
        return std::nullopt;
    }
    if (before && after) {
        if (*after - *before < 2) {
            return std::nullopt;
        }
        return *before + std::min((*after - *before) / 2, kOrderSpacing);
    }
    if (before) {
        return *before <= std::numeric_limits<qint64>::max() - kOrderSpacing
            ? std::optional<qint64>(*before + kOrderSpacing)
            : std::nullopt;
    }
    if (after) {
        return *after > 1 ? std::optional<qint64>(std::max<qint64>(1, *after - kOrderSpacing)) : std::nullopt;
    }
    return kOrderSpacing;
}

// Gives every row the number `expression` makes of its place n (1 up) in
// title order. The rows move in place, through a map of old numbers to new
// ones: a copy of the rows would hold every song's search texts in memory at
// once. No new number may be taken by a row that has not moved yet.
void moveInTitleOrder(Connection& connection, const QString& expression)
{
    connection.execute(QStringLiteral("DROP TABLE IF EXISTS temp.song_search_renumber"));
    connection.execute(
        QStringLiteral("CREATE TEMP TABLE song_search_renumber(old INTEGER PRIMARY KEY, new INTEGER NOT NULL)"));
    connection.execute(QStringLiteral("INSERT INTO temp.song_search_renumber(old, new) SELECT ord, %1 FROM "
                                      "(SELECT ord, row_number() OVER (ORDER BY title_key, song_id) AS n "
                                      "FROM song_search_order)")
                           .arg(expression));
    connection.execute(QStringLiteral("UPDATE song_search_order SET ord = (SELECT new FROM "
                                      "temp.song_search_renumber WHERE old = song_search_order.ord)"));
    connection.execute(QStringLiteral("DROP TABLE temp.song_search_renumber"));
}

// Numbers every row again in title order and rebuilds the full-text table.
void renumber(Connection& connection)
{
    // Building the short-prefix indexes once over the numbered rows is
    // cheaper than keeping them up to date row by row.
    std::vector<QString> indexes;
    {
        Statement select = connection.prepare(QStringLiteral(
            "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'song_search_order' "
            "AND name GLOB 'idx_song_search_order_*'"));
        while (select.step() == StepResult::Row) {
            indexes.push_back(select.columnText(0));
        }
    }
    for (const QString& name : indexes) {
        // Names of our own indexes, read back from the schema.
        connection.execute(QStringLiteral("DROP INDEX \"%1\"").arg(name));
    }
    const qint64 rows = connection.queryInt64(QStringLiteral("SELECT count(*) FROM song_search_order")).value_or(0);
    const qint64 highest =
        std::max<qint64>(0, connection.queryInt64(QStringLiteral("SELECT ifnull(max(ord), 0) FROM song_search_order"))
                                .value_or(0));
    if (rows <= (std::numeric_limits<qint64>::max() - highest) / kOrderSpacing) {
        // Above every number in use.
        moveInTitleOrder(connection, QStringLiteral("%1 + n * %2").arg(highest).arg(kOrderSpacing));
    } else {
        // No room above: below every number in use first, then from the bottom.
        const qint64 lowest =
            std::min<qint64>(0, connection.queryInt64(QStringLiteral("SELECT ifnull(min(ord), 0) FROM song_search_order"))
                                    .value_or(0));
        moveInTitleOrder(connection, QStringLiteral("%1 - n").arg(lowest));
        moveInTitleOrder(connection, QStringLiteral("n * %1").arg(kOrderSpacing));
    }
    for (const char* statement : kObjects) {
        connection.execute(QString::fromLatin1(statement));
    }
    connection.execute(QStringLiteral("INSERT INTO song_search_fts(song_search_fts) VALUES ('rebuild')"));
}

} // namespace

void ensureSongSearchOrder(Connection& connection)
{
    if (tableExists(connection, "song_search_dirty") && tableExists(connection, "song_search_order")
        && tableExists(connection, "song_search_fts")) {
        for (const char* statement : kObjects) {
            connection.execute(QString::fromLatin1(statement));
        }
        return;
    }
    Transaction transaction(connection, Transaction::Kind::Immediate);
    connection.execute(QStringLiteral("DROP TABLE IF EXISTS song_search_fts"));
    connection.execute(QStringLiteral("DROP TABLE IF EXISTS song_search_order"));
    connection.execute(
        QStringLiteral("CREATE TABLE IF NOT EXISTS song_search_dirty(song_id TEXT PRIMARY KEY) WITHOUT ROWID"));
    for (const char* statement : kObjects) {
        connection.execute(QString::fromLatin1(statement));
    }
    connection.execute(QStringLiteral("INSERT OR IGNORE INTO song_search_dirty(song_id) SELECT id FROM songs"));
    transaction.commit();
}

QByteArray songSearchTitleKey(const QString& title)
{
    return songSearchLowerTitleKey(title.toLower());
}

QByteArray songSearchLowerTitleKey(const QString& lower)
{
    QByteArray key;
    key.reserve(lower.size() * 2);
    for (const QChar unit : lower) {
        key.append(char(unit.unicode() >> 8));
        key.append(char(unit.unicode() & 0xff));
    }
    return key;
}

QString fts5String(const QString& text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

namespace {

constexpr char kAgreesSql[] =
    "EXISTS (SELECT 1 FROM song_search_order x JOIN songs ON songs.id = x.song_id "
    "JOIN song_search_text t ON t.song_id = x.song_id WHERE x.song_id = song_search_dirty.song_id "
    "AND x.ord > 0 AND x.title = songs.title AND x.search_text = t.search_text "
    "AND tarlo_search_source_usable(t.source, songs.title, songs.artist_name, songs.album_name))";

} // namespace

int catchUpSongSearchOrder(Connection& connection, QString& after, int maxSongs)
{
    Statement select = connection.prepare(QStringLiteral(
        "SELECT d.song_id, songs.id IS NOT NULL, songs.title, CASE WHEN t.song_id IS NOT NULL AND "
        "tarlo_search_source_usable(t.source, songs.title, songs.artist_name, songs.album_name) "
        "THEN t.search_text END FROM song_search_dirty d LEFT JOIN songs ON songs.id = d.song_id "
        "LEFT JOIN song_search_text t ON t.song_id = d.song_id WHERE d.song_id > ? ORDER BY d.song_id LIMIT ?"));
    select.bindText(1, after);
    select.bindInt64(2, maxSongs);
    QList<DirtySong> songs;
    while (select.step() == StepResult::Row) {
        DirtySong song;
        song.id = select.columnText(0);
        song.present = select.columnInt64(1) != 0;
        if (song.present) {
            song.title = select.columnText(2);
            if (!select.columnIsNull(3)) {
                song.searchText = select.columnText(3);
            }
        }
        songs.append(std::move(song));
    }
    select.reset();
    if (songs.isEmpty()) {
        return 0;
    }
    const QString first = after;
    // Many songs at once are placed out of the numbered range and numbered
    // together at the end, instead of one by one between neighbours.
    bool outOfRange = (songs.size() > kBulkPlacement && bulkPlacementPays(connection))
        || connection.queryInt64(QStringLiteral("SELECT 1 FROM song_search_order WHERE ord <= 0 LIMIT 1"));
    qint64 lowest = 0;
    for (const DirtySong& song : songs) {
        forget(connection, song.id, !outOfRange);
        if (!song.present) {
            CachedStatement done = connection.cached(QStringLiteral("DELETE FROM song_search_dirty WHERE song_id = ?"));
            done->bindText(1, song.id);
            done->run();
            continue;
        }
        if (!song.searchText) {
            // Listed until the refresh has written a usable entry.
            continue;
        }
        const QByteArray key = songSearchTitleKey(song.title);
        std::optional<qint64> ord = outOfRange ? std::nullopt : placeBetween(connection, key, song.id);
        if (!ord) {
            if (!outOfRange || lowest == 0) {
                lowest = connection.queryInt64(QStringLiteral("SELECT min(0, ifnull(min(ord), 0)) FROM song_search_order"))
                             .value_or(0);
            }
            outOfRange = true;
            ord = --lowest;
        }
        const Part part = partsOf(*song.searchText);
        CachedStatement insert = connection.cached(QStringLiteral(
            "INSERT INTO song_search_order(ord, song_id, title_key, title, search_text, artist_text, album_text, "
            "combined_text) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
        insert->bindInt64(1, *ord);
        insert->bindText(2, song.id);
        insert->bindBlob(3, key);
        insert->bindText(4, song.title);
        insert->bindText(5, *song.searchText);
        insert->bindText(6, part.artist + QLatin1Char('|'));
        insert->bindText(7, part.album + QLatin1Char('|'));
        insert->bindText(8, part.combined);
        insert->run();
        if (*ord > 0) {
            CachedStatement index =
                connection.cached(QStringLiteral("INSERT INTO song_search_fts(rowid, combined_text) VALUES (?, ?)"));
            index->bindInt64(1, *ord);
            index->bindText(2, part.combined);
            index->run();
        }
    }
    after = songs.last().id;
    // Only rows that agree with their song and its entry leave the list.
    Statement done = connection.prepare(
        QStringLiteral("DELETE FROM song_search_dirty WHERE song_id > ? AND song_id <= ? AND %1")
            .arg(QLatin1String(kAgreesSql)));
    done.bindText(1, first);
    done.bindText(2, after);
    done.run();
    return int(songs.size());
}

void finishSongSearchOrder(Connection& connection)
{
    if (connection.queryInt64(QStringLiteral("SELECT 1 FROM song_search_order WHERE ord <= 0 LIMIT 1"))) {
        renumber(connection);
        connection.execute(QStringLiteral("DELETE FROM song_search_dirty WHERE %1").arg(QLatin1String(kAgreesSql)));
    }
}

} // namespace tarlo

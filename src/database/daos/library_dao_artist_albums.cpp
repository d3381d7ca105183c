#include "database/daos/library_dao.h"

#include "common/app_logger.h"
#include "database/daos/library_dao_indexes.h"
#include "database/daos/library_dao_internal.h"
#include "database/rules/album_artist_index_rules.h"
#include "database/rules/rule_support.h"
#include "database/tables/column_codec.h"
#include "database/tables/table_types.h"
#include "utils/title_match_key.h"

#include <QSet>

namespace tarlo {

using namespace library_dao_detail;

namespace {

constexpr int kAlbumArtistBatch = 1000;
constexpr int kAlbumArtistRowsPerStatement = 300;
// Up to this many entries are cheaper to build in place than to hand over.
constexpr int kAlbumArtistInlineLimit = 64;

struct AlbumArtistInput {
    QString id;
    std::optional<QString> artistId;
    std::optional<QString> artistName;
    QString artists;
};

struct BuiltAlbumArtistEntries {
    QList<AlbumArtistIndexTableData> entries;
    // Albums whose artists text could not be read; indexed without it.
    QList<std::pair<QString, QString>> malformed;
};

BuiltAlbumArtistEntries buildAlbumArtistEntries(const QList<AlbumArtistInput>& inputs)
{
    BuiltAlbumArtistEntries built;
    built.entries.reserve(inputs.size());
    for (const AlbumArtistInput& album : inputs) {
        try {
            built.entries.append(albumArtistIndexEntry(album.id, album.artistId, album.artistName, album.artists));
        } catch (const RowReadException& error) {
            // Keys from the album's own artist only; the source stays the
            // stored one, so the row is current until the text changes.
            AlbumArtistIndexTableData entry =
                albumArtistIndexEntry(album.id, album.artistId, album.artistName, QStringLiteral("[]"));
            entry.source = albumArtistIndexSource(album.artistId, album.artistName, album.artists);
            built.entries.append(entry);
            built.malformed.append({album.id, QString::fromUtf8(error.what())});
        }
    }
    return built;
}

std::optional<QString> optionalColumn(const Statement& row, int column)
{
    if (row.columnIsNull(column)) {
        return std::nullopt;
    }
    return row.columnText(column);
}

QList<AlbumsTableData> albumsIn(Connection& connection, const QString& sql, const SqlParams& params)
{
    Statement select = connection.prepare(sql);
    bindParams(select, params);
    QList<AlbumsTableData> rows;
    while (select.step() == StepResult::Row) {
        rows.append(AlbumsTable().map(select));
    }
    return rows;
}

} // namespace

QCoro::Task<int> LibraryDao::refreshAlbumArtistIndex()
{
    indexState();
    LibraryDao copy = *this;
    auto step2 = [copy]() mutable -> QCoro::Task<int> {
            return [](LibraryDao dao) -> QCoro::Task<int> {
                co_return co_await dao.refreshAlbumArtistIndexRows();
            }(copy);
        };
    auto step1 = [](std::exception_ptr error) {
            AppLogger::warning(refreshFailureText(QStringLiteral("Album artist index refresh failed "), error));
        };
    co_return co_await singleFlight(
        indexState_, &DerivedIndexState::albumArtistRefresh,
        step2,
        step1);
}

QCoro::Task<int> LibraryDao::refreshAlbumArtistIndexRows()
{
    std::shared_ptr<DerivedIndexState> state = (indexState(), indexState_);
    const QString staleSql = QStringLiteral("SELECT a.id AS id, a.artist_id AS artist_id, a.artist_name AS artist_name, "
                                            "a.artists AS artists FROM albums a "
                                            "LEFT JOIN album_artist_index x ON x.album_id = a.id "
                                            "WHERE x.source IS NOT (%1) LIMIT ?")
                                 .arg(QLatin1String(kAlbumArtistIndexSourceSql));
    int count = 0;
    QSet<QString> written;
    while (true) {
        auto step3 = [staleSql](Connection& connection) {
            Statement select = connection.prepare(staleSql);
            select.bindInt64(1, kAlbumArtistBatch);
            QList<AlbumArtistInput> rows;
            while (select.step() == StepResult::Row) {
                rows.append(AlbumArtistInput{select.columnText(0), optionalColumn(select, 1),
                                             optionalColumn(select, 2), select.columnText(3)});
            }
            return rows;
        };
        const QList<AlbumArtistInput> batch = co_await runRead(step3);
        if (batch.isEmpty()) {
            break;
        }
        const bool noProgress = std::all_of(batch.begin(), batch.end(),
                                            [&](const AlbumArtistInput& album) { return written.contains(album.id); });
        if (noProgress) {
            AppLogger::warning(QStringLiteral("Album artist index refresh made no progress on %1 albums; stopping.")
                                   .arg(batch.size()));
            break;
        }
        BuiltAlbumArtistEntries built;
        if (batch.size() <= kAlbumArtistInlineLimit) {
            built = buildAlbumArtistEntries(batch);
        } else {
            auto step4 = [batch] { return buildAlbumArtistEntries(batch); };
            built = co_await onWorker(step4);
        }
        for (const auto& [albumId, reason] : built.malformed) {
            if (!state->reportedMalformedRows.contains(QStringLiteral("album:") + albumId)) {
                state->reportedMalformedRows.insert(QStringLiteral("album:") + albumId);
                AppLogger::warning(QStringLiteral("Album artist index read album %1 without its artist list: %2")
                                       .arg(albumId, reason));
            }
        }
        auto step5 = [entries = built.entries](Connection& connection) {
            for (qsizetype start = 0; start < entries.size(); start += kAlbumArtistRowsPerStatement) {
                writeAlbumArtistIndexEntries(connection, entries.mid(start, kAlbumArtistRowsPerStatement));
            }
        };
        co_await runWrite(step5);
        for (const AlbumArtistIndexTableData& entry : built.entries) {
            written.insert(entry.albumId);
        }
        count += int(batch.size());
        if (batch.size() < kAlbumArtistBatch) {
            break;
        }
    }
    if (count > 0) {
        auto step6 = [](Connection& connection) { connection.execute(QLatin1String(kDeleteAlbumArtistIndexOrphansSql)); };
        co_await runWrite(
            step6);
    }
    co_return count;
}

QCoro::Task<QList<AlbumsTableData>> LibraryDao::getArtistAlbums(QString artistId, std::optional<QString> artistName,
                                                                QStringList songAlbumIds, bool refreshIndex)
{
    if (refreshIndex) {
        co_await refreshAlbumArtistIndex();
    }
    const QString idNeedle = albumArtistIdNeedle(artistId);
    const QString nameKey = titleMatchKey(artistName.value_or(QString()));
    const QString nameNeedle = rule_sql::kUnitSeparator + QStringLiteral("n:") + nameKey + rule_sql::kUnitSeparator;
    auto step7 = [idNeedle, nameKey, nameNeedle](Connection& connection) {
        return albumsIn(connection,
                        QStringLiteral("SELECT a.* FROM albums a JOIN album_artist_index x ON x.album_id = a.id "
                                       "WHERE (a.is_provisional = 0 OR a.is_external = 1) "
                                       "AND (instr(x.artist_keys, ?) > 0 OR (? <> '' AND instr(x.artist_keys, ?) > 0))"),
                        {idNeedle, nameKey, nameNeedle});
    };
    QList<AlbumsTableData> found = co_await runRead(step7);
    QSet<QString> foundIds;
    for (const AlbumsTableData& album : found) {
        foundIds.insert(album.id);
    }
    QStringList missing;
    for (const QString& id : distinctIds(songAlbumIds)) {
        if (!id.isEmpty() && !foundIds.contains(id)) {
            missing.append(id);
        }
    }
    if (!missing.isEmpty()) {
        auto step8 = [missing](Connection& connection) {
            QList<AlbumsTableData> rows;
            for (const QStringList& slice : slices(missing)) {
                rows.append(albumsIn(connection,
                                     QStringLiteral("SELECT * FROM albums WHERE id IN (SELECT value FROM json_each(?)) "
                                                    "AND (is_provisional = 0 OR is_external = 1)"),
                                     {jsonIdList(slice)}));
            }
            return rows;
        };
        found.append(co_await runRead(step8));
    }
    co_return found;
}

QCoro::Task<QHash<QString, QDateTime>> LibraryDao::getNewestSongAddedAtByAlbum(QStringList albumIds)
{
    auto step9 = [albumIds](Connection& connection) {
        QHash<QString, QDateTime> newest;
        for (const QStringList& slice : slices(albumIds)) {
            Statement select = connection.prepare(
                QStringLiteral("SELECT album_id, MAX(created_at) FROM songs "
                               "WHERE album_id IN (SELECT value FROM json_each(?)) AND server_deleted_at IS NULL "
                               "GROUP BY album_id"));
            select.bindText(1, jsonIdList(slice));
            while (select.step() == StepResult::Row) {
                if (!select.columnIsNull(0) && !select.columnIsNull(1)) {
                    newest.insert(select.columnText(0), dateTimeFromSeconds(select.columnInt64(1)));
                }
            }
        }
        return newest;
    };
    co_return co_await runRead(step9);
}

} // namespace tarlo

/*
 * Stores a song known only from a local file together with its permanent cached track, and returns
 * the id under which both are filed. The path lookup, the choice of id and the two inserts run in
 * one write job.
 */
#include "database/daos/library_dao.h"

#include "database/daos/library_dao_internal.h"
#include "database/tables/table_writer.h"

namespace tarlo {

using namespace library_dao_detail;

QCoro::Task<QString> LibraryDao::adoptLocalOnlySong(SongsTableCompanion song, QString preferredId, QString fallbackId,
                                                    CachedTracksTableCompanion track)
{
    auto write = [song, preferredId, fallbackId, track](Connection& connection) mutable {
        // A path that already has a permanent track ends the job here with that track's song id:
        // neither companion is written.
        Statement existing = connection.prepare(QStringLiteral(
            "SELECT song_id FROM cached_tracks WHERE cache_type = 'permanent' AND file_path = ? ORDER BY song_id LIMIT 1"));
        existing.bindText(1, track.filePath.value());
        if (existing.step() == StepResult::Row) {
            return existing.columnText(0);
        }
        QString id = fallbackId;
        const QString preferred = preferredId.trimmed();
        if (!preferred.isEmpty()) {
            // Both tables count as use: an id with no song but one cached track gives 0 + 1 = 1,
            // so the fallback stays.
            Statement used = connection.prepare(QStringLiteral(
                "SELECT (SELECT COUNT(*) FROM songs WHERE id = ?1) + (SELECT COUNT(*) FROM cached_tracks WHERE song_id = ?1)"));
            used.bindText(1, preferred);
            if (used.step() == StepResult::Row && used.columnInt64(0) == 0) {
                id = preferred;
            }
        }
        song.id = id;
        track.songId = id;
        TableWriter writer(connection);
        writer.insert(SongsTable(), song);
        writer.insert(CachedTracksTable(), track);
        return id;
    };
    co_return co_await runWrite(std::move(write));
}

} // namespace tarlo

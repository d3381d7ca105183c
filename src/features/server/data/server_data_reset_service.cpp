/*
 * Removes the signed-in server's data in a fixed order: database rows, then audio files, then
 * cover art. The cached track rows and the user's folder are read before the rows are deleted,
 * because they decide afterwards which files go. All table changes share one transaction, and a
 * failure there ends the reset before a file is touched. File and cover art failures after it are
 * only logged.
 */
#include "features/server/data/server_data_reset_service.h"

#include "common/app_logger.h"
#include "common/error_description.h"
#include "database/daos/app_settings_dao.h"
#include "database/daos/cache_dao.h"
#include "database/daos/cached_file_paths.h"
#include "database/rules/album_artist_index_rules.h"
#include "database/rules/library_sync_execution_lease_rules.h"
#include "database/rules/server_config_rules.h"
#include "database/rules/song_search_text_rules.h"
#include "database/sqlite/connection.h"
#include "database/tarlo_database.h"

#include <QDir>
#include <QFileInfo>

namespace tarlo {

namespace {

constexpr char kContentScheme[] = "content://";

// Decides by path alone whether a cached file is spared. The rules run from certain to costly:
// content storage first, then no folder in use, then a path that cannot be placed, and last the
// comparison with the folder.
bool keepsFile(const CachedTracksTableData& row, const std::optional<UserDownloadFolder>& folder)
{
    // Content URIs are no file system paths, so they must be caught before the QDir checks below.
    if (row.storageKind == AudioStorageKind::androidSaf || row.filePath.startsWith(QLatin1String(kContentScheme))) {
        return true;
    }
    if (!folder) {
        return false;
    }
    const QString path = row.filePath.trimmed();
    if (!QDir::isAbsolutePath(path)) {
        // Cannot be placed relative to the folder: keep it.
        return true;
    }
    // The path as stored and the path with links followed are each compared with both forms of the
    // folder, and one match is enough. With a folder "/home/u/Music" that links to "/mnt/m", a row
    // "/mnt/m/a.flac" matches through the real path only.
    QStringList candidates{QDir::cleanPath(path)};
    // canonicalFilePath returns an empty string for a file that does not exist, which leaves the
    // cleaned path as the only candidate.
    const QString real = QFileInfo(path).canonicalFilePath();
    if (!real.isEmpty()) {
        candidates.append(real);
    }
    QStringList folders{folder->path};
    if (folder->realPath) {
        folders.append(*folder->realPath);
    }
    for (const QString& candidate : candidates) {
        for (const QString& root : folders) {
            if (isPathInsideFolder(candidate, root)) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

bool isPathInsideFolder(const QString& path, const QString& folder)
{
    // Cleaning resolves ".." before the split: "/m/dl/../x" becomes "/m/x" and so is not inside
    // "/m/dl".
    const QStringList pathParts = QDir::cleanPath(path).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QStringList folderParts = QDir::cleanPath(folder).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // An empty folder has no components, so the loop below would accept any path; it has to be
    // refused here. The root "/" has none either, but it passes this check and does hold any
    // absolute path.
    if (folder.trimmed().isEmpty() || folderParts.size() > pathParts.size()) {
        return false;
    }
    for (qsizetype i = 0; i < folderParts.size(); ++i) {
        if (pathParts[i] != folderParts[i]) {
            return false;
        }
    }
    return true;
}

const QStringList& ServerDataResetService::resetTables()
{
    // The names are joined into the DELETE statements as they stand, so only fixed table names
    // belong here. Dependent rows are listed before what they belong to, such as playlist_songs
    // before playlists and songs before albums and artists; keep to that when adding a table.
    static const QStringList tables{
        QStringLiteral("library_sync_work"), QStringLiteral("library_sync_local_mutations"),
        QStringLiteral("library_sync_candidate_songs"), QStringLiteral("library_sync_candidate_albums"),
        QStringLiteral("library_sync_candidate_artists"), QStringLiteral("listenbrainz_feedback_queue"),
        QStringLiteral("scrobble_queue"), QStringLiteral("star_sync_queue"), QStringLiteral("download_queue"),
        QStringLiteral("play_queue_items"), QStringLiteral("play_queue"), QStringLiteral("match_flow_songs"),
        QStringLiteral("match_flows"), QStringLiteral("playlist_songs"), QStringLiteral("playlists"),
        QStringLiteral("local_radio_stations"), QStringLiteral("play_history"), QStringLiteral("recent_searches"),
        QStringLiteral("album_info_cache"), QStringLiteral("external_lyrics_cache"),
        QStringLiteral("listenbrainz_weekly_cache"), QStringLiteral("network_usage_events"),
        QStringLiteral("entity_identity_aliases"), QStringLiteral("cached_tracks"), QStringLiteral("song_genre_index"),
        QStringLiteral("songs"), QStringLiteral("albums"), QStringLiteral("artists"),
        QStringLiteral("library_sync_state"),
    };
    return tables;
}

// An empty clock is replaced by the current UTC time, so reset can call it unchecked. An empty
// cover art action stays empty and is skipped there.
ServerDataResetService::ServerDataResetService(TarloDatabase& database, QStringList audioRoots,
                                               CoverArtReset coverArtReset, Clock clock)
    : database_(database)
    , audioRoots_(std::move(audioRoots))
    , coverArtReset_(std::move(coverArtReset))
    , clock_(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTimeUtc(); }))
{
}

QCoro::Task<std::optional<UserDownloadFolder>> ServerDataResetService::resolveUserFolder()
{
    const auto settings = co_await database_.appSettingsDao().getSettings();
    // No value means that no folder of the user's is in use as a plain path: there are no
    // settings, the switch is off, the path is blank, or it is a content URI.
    if (!settings || !settings->customDownloadFolderEnabled) {
        co_return std::nullopt;
    }
    const QString path = settings->customDownloadFolderPath.value_or(QString()).trimmed();
    if (path.isEmpty() || path.startsWith(QLatin1String(kContentScheme))) {
        co_return std::nullopt;
    }
    UserDownloadFolder folder{QDir::cleanPath(path), std::nullopt};
    // Resolved only when the folder exists; otherwise the configured path stands alone.
    const QString real = QFileInfo(path).canonicalFilePath();
    if (!real.isEmpty()) {
        folder.realPath = real;
    }
    co_return folder;
}

QCoro::Task<void> ServerDataResetService::reset()
{
    // Read first: the list must still name every file once its row is gone.
    const QList<CachedTracksTableData> cached = co_await database_.cacheDao().getAllCachedTracks();
    const std::optional<UserDownloadFolder> folder = co_await resolveUserFolder();
    // A download folder of the user's that is no longer in use holds only
    // what the app saved there: its files go with the server's data.
    QStringList roots = audioRoots_;
    if (!folder) {
        const auto settings = co_await database_.appSettingsDao().getSettings();
        const QString path =
            settings ? settings->customDownloadFolderPath.value_or(QString()).trimmed() : QString();
        // The missing folder does not tell why it is missing. With the switch off and "/m/dl"
        // still saved, "/m/dl" joins the roots and its files can be deleted; a blank path or a
        // content URI adds nothing.
        if (!path.isEmpty() && !path.startsWith(QLatin1String(kContentScheme))) {
            roots.append(QDir::cleanPath(path));
            if (const QString real = QFileInfo(path).canonicalFilePath(); !real.isEmpty()) {
                roots.append(real);
            }
        }
    }

    const QDateTime now = clock_();
    // Named first: g++ 12 destroys a capturing lambda written inside co_await twice.
    const auto emptyTables = [now](Connection& c) {
        // No sync run may take the lease while the library is emptied.
        writeSignOutLeases(c, now);
        for (const QString& table : resetTables()) {
            c.execute(QStringLiteral("DELETE FROM ") + table);
        }
        // The search and artist indexes of the songs and albums just
        // deleted: left behind, the old library's artists would still
        // steer search until the next index refresh.
        c.execute(QLatin1String(kDeleteSongSearchOrphansSql));
        c.execute(QLatin1String(kDeleteAlbumArtistIndexOrphansSql));
        c.execute(QString::fromLatin1(kClearSyncTimesSql));
    };
    // Holds emptyTables by reference, which works because both lambdas are locals of this
    // coroutine and stay alive until the awaited transaction has ended.
    const auto resetInOneTransaction = [&emptyTables](DatabaseTransaction& tx) -> QCoro::Task<void> {
        co_await tx.write(emptyTables);
    };
    co_await database_.transaction(resetInOneTransaction);

    int kept = 0;
    QStringList toDelete;
    for (const CachedTracksTableData& row : cached) {
        if (keepsFile(row, folder)) {
            ++kept;
        } else {
            toDelete.append(row.filePath);
        }
    }
    for (const QString& path : toDelete) {
        try {
            // One path per call, so that an exception costs only this file and the loop goes on
            // with the next. A path refused by the roots counts as kept.
            const CachedFileDeletion result = deleteCachedFiles({path}, roots);
            if (!result.refused.isEmpty()) {
                ++kept;
            }
        } catch (...) {
            AppLogger::warning(QStringLiteral("Server audio-file reset failed: %1.")
                                   .arg(typeNameOf(std::current_exception())));
        }
    }
    if (kept > 0) {
        AppLogger::info(QStringLiteral("Server reset kept %1 file(s) in the user folder.").arg(kept));
    }

    // Comes last and cannot fail the reset: by now the rows are gone, and the caller takes a
    // normal return as proof of that.
    if (coverArtReset_) {
        try {
            co_await coverArtReset_();
        } catch (...) {
            AppLogger::warning(QStringLiteral("Server cover-art reset failed: %1.")
                                   .arg(typeNameOf(std::current_exception())));
        }
    }
}

} // namespace tarlo

#pragma once

#include "common/local_audio_file.h"
#include "database/tarlo_database.h"
#include "features/downloads/data/permanent_download_roots.h"
#include "features/settings/domain/rolling_cache_control.h"

#include <QDateTime>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace tarlo {

// The rolling cache's bookkeeping used by playback; its eviction and sweep
// belong to the playback engine and are added to this class there.
class RollingCacheManager : public RollingCacheControl {
public:
    // Whether a stored file exists (path, storage kind).
    using FileExists = std::function<QCoro::Task<bool>(QString path, StoredName<AudioStorageKind> storageKind)>;

    // The current time, for the age of files and the last use of a row.
    using Clock = std::function<QDateTime()>;

    // The folders permanent downloads live in now.
    using DownloadRoots = std::function<PermanentDownloadRoots()>;

    // `cacheRoot` replaces the private cache directory in tests; without
    // `fileExists` a "filesystem" path is looked up on disk and any other
    // storage kind counts as present; without `clock` the system clock is
    // used; without `downloadRoots` a permanent file is judged gone only
    // where a folder above it holds the download manifest.
    explicit RollingCacheManager(TarloDatabase& database, std::optional<QString> cacheRoot = std::nullopt,
                                 FileExists fileExists = {}, Clock clock = {}, DownloadRoots downloadRoots = {});

    // Follows the song's identity aliases to its newest id and marks that
    // song's cached file as used now.
    QCoro::Task<void> touch(QString songId);

    // ---- maintenance: pruning, orphan sweep, budget eviction
    // The rolling directory (created private: 0700, ours, not a link).
    QString directory() const;
    // A path directly inside the rolling directory, by its text alone.
    bool isRollingFilePath(const QString& path) const;
    QCoro::Task<void> pruneRollingEntries();
    // Drops the permanent rows whose file is gone; a file in a folder that
    // is not there now (a drive that is not mounted) keeps its row.
    QCoro::Task<void> prunePermanentMissing();
    QCoro::Task<void> sweepOrphans();
    QCoro::Task<void> enforceBudget(QSet<QString> protectedSongIds, qint64 budgetBytes) override;
    // Every rolling row goes; of their files (with ".part" and ".mime") only
    // regular files inside the rolling directory are deleted.
    QCoro::Task<void> clearRollingCache() override;
    QCoro::Task<void> registerRollingFile(std::optional<qint64> bitRate, QString path, std::optional<QString> format,
                                          QString songId);
    // The file and its ".mime" companion; only regular files inside the
    // rolling directory are touched. Gives the bytes freed.
    qint64 deleteRollingFile(const QString& path);
    // Drops the song's rolling file (followed to its newest id) and its
    // rolling rows, after a stream was cut short while being written: the
    // part on disk is not the whole song. A permanent download is left alone.
    QCoro::Task<void> evictRollingSong(QString songId);
    QCoro::Task<void> cleanUpProvisional();

private:
    QCoro::Task<bool> skipIfPathsUnverified(QString name);
    QCoro::Task<bool> fileExists(QString path, StoredName<AudioStorageKind> storageKind);
    QDateTime now() const;

    TarloDatabase& database_;
    std::optional<QString> cacheRoot_;
    FileExists fileExists_;
    Clock clock_;
    DownloadRoots downloadRoots_;
};

} // namespace tarlo

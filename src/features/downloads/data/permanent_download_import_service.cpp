#include "features/downloads/data/permanent_download_import_service.h"

#include "common/app_logger.h"
#include "common/file_moves.h"
#include "database/daos/cache_dao.h"
#include "database/daos/download_queue_dao.h"
#include "database/daos/library_dao.h"
#include "database/sqlite/connection.h"
#include "features/downloads/data/download_manifest.h"
#include "features/downloads/data/permanent_download_path_resolver.h"
#include "features/downloads/domain/download_service_helpers.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace tarlo {

namespace {

// The real file of a relative path, only when it is a file that really
// lies under the root (a link out of the folder is not taken).
std::optional<QString> fileInsideRoot(const DownloadRootIdentity& identity, const QString& relativePath)
{
    const auto path = absolutePathOf(identity, relativePath);
    if (!path) {
        return std::nullopt;
    }
    const QFileInfo info(*path);
    if (!info.isFile()) {
        return std::nullopt;
    }
    const QString real = info.canonicalFilePath();
    if (real.isEmpty() || !real.startsWith(identity.resolvedPath + QLatin1Char('/'))) {
        return std::nullopt;
    }
    return path;
}

std::optional<QString> tagValue(const QHash<QString, QString>& tags, const char* name)
{
    const QString value = tags.value(QString::fromLatin1(name)).trimmed();
    return value.isEmpty() ? std::nullopt : std::optional<QString>(value);
}

std::optional<qint64> numberTag(const QHash<QString, QString>& tags, const char* name)
{
    const auto value = tagValue(tags, name);
    if (!value) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 number = value->section(QLatin1Char('/'), 0, 0).trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(number) : std::nullopt;
}

} // namespace

PermanentDownloadImportService::PermanentDownloadImportService(TarloDatabase& database, IdentityGetter serverIdentity,
                                                               PermanentDownloadMediaIdentity mediaIdentity,
                                                               AndroidSafStorage saf, Clock clock)
    : database_(database)
    , serverIdentity_(std::move(serverIdentity))
    , mediaIdentity_(mediaIdentity)
    , saf_(saf)
    , clock_(std::move(clock))
{
}

QDateTime PermanentDownloadImportService::now() const
{
    return clock_ ? clock_() : QDateTime::currentDateTimeUtc();
}

QString PermanentDownloadImportService::currentProfileFingerprint() const
{
    return profileFingerprint(serverIdentity_ ? serverIdentity_() : std::nullopt);
}

QCoro::Task<PermanentDownloadImportResult> PermanentDownloadImportService::apply(PermanentDownloadImportPreview preview,
                                                                                bool includeRecognized,
                                                                                QHash<QString, QString> manualSongIds)
{
    if (preview.rootPath.startsWith(QLatin1String("content://"))) {
        // Storage-access trees exist only on phones; the bridge reports that.
        saf_.findDocument(preview.rootPath, QString::fromLatin1(kManifestFileName));
        co_return PermanentDownloadImportResult{};
    }
    const auto identity = DownloadRootIdentity::of(preview.rootPath);
    CacheDao& cache = database_.cacheDao();
    QSet<QString> permanent = co_await cache.getPermanentSongIds();
    const QString fingerprint = currentProfileFingerprint();
    const QDateTime stamp = now();
    QList<CachedTracksTableCompanion> rows;
    int count = 0;
    {
        auto manifest = openManifest(preview.rootPath);
        try {
            manifest->execute(QStringLiteral("BEGIN"));
            bool backslashes = manifestHoldsBackslashes(*manifest);
            for (const auto& item : preview.items) {
                if (!includeRecognized && item.disposition == PermanentDownloadImportDisposition::recognized) {
                    continue;
                }
                std::optional<QString> songId = item.songId;
                if (!songId && manualSongIds.contains(item.relativePath)) {
                    songId = manualSongIds.value(item.relativePath);
                }
                if (!songId || songId->isEmpty()) {
                    continue;
                }
                const bool registered = item.disposition == PermanentDownloadImportDisposition::alreadyRegistered;
                const bool candidate = item.disposition == PermanentDownloadImportDisposition::recognized
                                       || item.disposition == PermanentDownloadImportDisposition::ambiguous
                                       || item.disposition == PermanentDownloadImportDisposition::unmatched;
                if (!registered && !candidate) {
                    continue;
                }
                const auto path = fileInsideRoot(identity, item.relativePath);
                if (!path) {
                    continue;
                }
                const qint64 size = QFileInfo(*path).size();
                backslashes = backslashes || item.relativePath.contains(QLatin1Char('\\'));
                upsertManifestRecord(*manifest, {item.relativePath, *songId, fingerprint, size, item.format, stamp}, backslashes);
                if (registered && permanent.contains(*songId)) {
                    continue;
                }
                permanent.insert(*songId);
                rows.append(CachedTracksTableCompanion::insert(*songId, *path, size, item.format, stamp, CacheType::permanent,
                                                               DownloadStatus::complete));
                ++count;
            }
            manifest->execute(QStringLiteral("COMMIT"));
        } catch (...) {
            if (manifest->inTransaction()) {
                manifest->execute(QStringLiteral("ROLLBACK"));
            }
            throw;
        }
    }
    co_await cache.upsertCachedTracks(rows);
    co_return PermanentDownloadImportResult{count};
}

QCoro::Task<QSet<QString>> PermanentDownloadImportService::knownPathKeys(DownloadRootIdentity identity)
{
    CacheDao& cache = database_.cacheDao();
    QStringList paths = co_await cache.getPermanentFilePaths();
    DownloadQueueDao& queue = database_.downloadQueueDao();
    for (const auto& row : co_await queue.getAllEntries()) {
        if (row.finishJournal) {
            if (const auto journal = DownloadFinishJournal::parse(*row.finishJournal); journal && !journal->path.isEmpty()) {
                paths << journal->path;
            }
        }
    }
    QSet<QString> keys;
    for (const QString& path : paths) {
        if (const auto relative = relativePathOf(identity, path)) {
            keys.insert(pathKey(identity, *relative));
        }
    }
    co_return keys;
}

QCoro::Task<QString> PermanentDownloadImportService::adoptUnknownFile(PermanentDownloadImportItem item, DownloadRootIdentity identity)
{
    const QStringList segments = item.relativePath.split(QLatin1Char('/'));
    const QString fileName = segments.last();
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString baseName = dot > 0 ? fileName.left(dot) : fileName;
    static const QRegularExpression clash(QStringLiteral(R"(\s\[[0-9a-f]{8}(?:-\d+)?\]$)"));
    QString bare = baseName;
    bare.remove(clash);

    const auto& tags = item.tags;
    const QString title = tagValue(tags, "TITLE").value_or(bare.isEmpty() ? baseName : bare);
    std::optional<QString> artist = tagValue(tags, "ARTIST");
    if (!artist && segments.size() >= 2) {
        artist = segments.at(segments.size() - 2);
    }
    const auto path = absolutePathOf(identity, item.relativePath);
    if (!path) {
        throw FileSystemException(QStringLiteral("Download path escapes its root."), item.relativePath);
    }
    const QString fallbackId = QStringLiteral("local-file-")
                               + QString::fromLatin1(QCryptographicHash::hash(item.relativePath.toUtf8(), QCryptographicHash::Sha256)
                                                         .toHex()
                                                         .left(32));
    MissingPermanentFile file;
    file.title = title;
    file.artistName = artist;
    file.albumName = tagValue(tags, "ALBUM");
    file.track = numberTag(tags, "TRACKNUMBER");
    file.discNumber = numberTag(tags, "DISCNUMBER");
    file.recordingMbid = tagValue(tags, "MUSICBRAINZ_TRACKID");
    file.suffix = std::optional<QString>(item.format);
    file.contentType = std::optional<QString>(mimeTypeForExtension(item.format));
    file.filePath = *path;
    file.fileSize = item.fileSize;
    file.format = item.format;
    file.preferredId = item.claimedSongId.value_or(QString());
    file.fallbackId = fallbackId;
    file.adoptedAt = now();
    LibraryDao& library = database_.libraryDao();
    co_return co_await library.adoptMissingPermanentFile(std::move(file));
}

QCoro::Task<void> PermanentDownloadImportService::readoptionPass(bool repairUnknown, ReadoptionContext context)
{
    const QString marker = repairMarkerFile(context.databaseFile);
    try {
        if (context.databaseFile.isEmpty() || !QFileInfo::exists(marker)) {
            co_return;
        }
        // A custom folder that is not there (an unmounted drive) throws here:
        // the marker stays until the folder is back.
        const QString root = context.resolveRoot();
        if (!QFileInfo(root).isDir()) {
            // No folder means no files to take back: the marker has done its job.
            QFile::remove(marker);
            co_return;
        }
        const PermanentDownloadImportPreview scanned = co_await context.preview(root, true);
        QList<PermanentDownloadImportItem> kept;
        for (const auto& item : scanned.items) {
            const bool strong = item.disposition == PermanentDownloadImportDisposition::recognized
                                && (item.origin == PermanentDownloadMatchOrigin::manifest
                                    || item.origin == PermanentDownloadMatchOrigin::embeddedIdentity);
            if (item.disposition == PermanentDownloadImportDisposition::inaccessible || strong
                || isReadoptionAudioExtension(item.format)) {
                kept.append(item);
            }
        }
        const auto identity = DownloadRootIdentity::of(root);
        QList<QString> order;
        QHash<QString, PermanentDownloadImportItem> chosen;
        for (const auto& item : kept) {
            if (item.disposition != PermanentDownloadImportDisposition::recognized || !item.songId
                || item.origin == PermanentDownloadMatchOrigin::filenameOnly) {
                continue;
            }
            const auto taken = chosen.constFind(*item.songId);
            if (taken == chosen.constEnd()) {
                order.append(*item.songId);
                chosen.insert(*item.songId, item);
            } else if (taken->origin == PermanentDownloadMatchOrigin::filenameArtist
                       && item.origin != PermanentDownloadMatchOrigin::filenameArtist) {
                chosen.insert(*item.songId, item);
            }
        }
        if (!order.isEmpty()) {
            PermanentDownloadImportPreview subset{scanned.rootPath, {}};
            for (const QString& id : order) {
                subset.items.append(chosen.value(id));
            }
            co_await apply(subset);
        }
        QSet<QString> known = co_await knownPathKeys(identity);
        if (repairUnknown) {
            for (const auto& item : kept) {
                if (item.disposition == PermanentDownloadImportDisposition::inaccessible
                    || item.disposition == PermanentDownloadImportDisposition::profileMismatch
                    || known.contains(pathKey(identity, item.relativePath))) {
                    continue;
                }
                co_await adoptUnknownFile(item, identity);
            }
            known = co_await knownPathKeys(identity);
        }
        const bool settled = std::all_of(kept.begin(), kept.end(), [&](const auto& item) {
            return item.disposition != PermanentDownloadImportDisposition::inaccessible
                   && known.contains(pathKey(identity, item.relativePath));
        });
        if (settled) {
            QFile::remove(marker);
        }
    } catch (const std::exception& error) {
        AppLogger::warning(QStringLiteral("DownloadService: Re-adoption will retry: ") + describeError(error));
    } catch (...) {
        AppLogger::warning(QStringLiteral("DownloadService: Re-adoption will retry: unknown error"));
    }
}

} // namespace tarlo

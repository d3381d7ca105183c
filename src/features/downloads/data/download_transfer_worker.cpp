#include "features/downloads/data/download_transfer_worker.h"

#include "api/subsonic_api_client.h"
#include "common/app_logger.h"
#include "common/file_system_exception.h"
#include "common/on_worker.h"
#include "common/sha256.h"
#include "database/daos/cache_dao.h"
#include "database/daos/download_queue_dao.h"
#include "database/daos/library_dao.h"
#include "features/downloads/data/download_service.h"
#include "features/downloads/data/part_file_writer.h"
#include "features/downloads/data/storage_capacity.h"
#include "common/error_description.h"
#include "database/sqlite/connection.h"
#include "features/downloads/data/download_manifest.h"
#include "features/downloads/data/permanent_download_media_identity.h"
#include "features/downloads/domain/download_root_identity.h"
#include "features/downloads/domain/audio_file_bit_rate.h"
#include "features/downloads/domain/download_service_helpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaEnum>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

#include <qcoro/qcoronetworkreply.h>

namespace tarlo {

namespace {

constexpr auto kPartSuffix = ".tarlo-part";
constexpr qint64 kQueuePageRows = 32;
constexpr qint64 kReadBufferBytes = 512 * 1024;

std::optional<qint64> headerLength(QNetworkReply& reply)
{
    bool ok = false;
    const qint64 value = reply.rawHeader("content-length").trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

QString contentEncoding(QNetworkReply& reply)
{
    return QString::fromLatin1(reply.rawHeader("content-encoding")).trimmed().toLower();
}

bool isCompressed(QNetworkReply& reply)
{
    const QString encoding = contentEncoding(reply);
    return encoding == u"gzip" || encoding == u"deflate" || encoding == u"compress";
}

} // namespace

bool localFileExists(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) == 0) {
        return true;
    }
    if (errno == ENOENT) {
        return false;
    }
    throw FileSystemException(QStringLiteral("Could not check the cached file."), path, OsError{errno, QString()});
}

namespace {

bool requestsTranscode(const DownloadQueueTableData& row)
{
    return row.quality.has_value() || row.format.has_value();
}

struct TaggedPart {
    qint64 length = 0;
    std::optional<QString> sha256;
    // Why the identity tags were not written, if they were not.
    std::optional<QString> tagFailure;
};

// Best effort for the tags: a file that is no FLAC (or has a damaged comment
// block) is published untagged. Then the size and hash of the bytes to be
// published: the hash of the bytes as they arrived, unless the tags changed
// them. Plain file work, run on a pool thread: a large file never holds the
// event loop.
TaggedPart tagAndHashPartFile(const QString& partPath, const QString& songId, const QString& fingerprint,
                              const QString& receivedSha256)
{
    TaggedPart result;
    bool rewritten = false;
    const QString writing = partPath + QStringLiteral(".tarlo-writing");
    try {
        const QList<QPair<QString, QString>> comments = {{QString::fromLatin1(kTarloSongIdKey), songId},
                                                         {QString::fromLatin1(kTarloProfileFingerprintKey), fingerprint}};
        if (writeFlacWithComments(partPath, writing, comments) == FlacRewrite::written) {
            rewritten = true;
            if (std::rename(QFile::encodeName(writing).constData(), QFile::encodeName(partPath).constData()) != 0) {
                throw FileSystemException(QStringLiteral("rename"), partPath, OsError{errno, QString()});
            }
        }
    } catch (const std::exception& error) {
        result.tagFailure = describeError(error);
    }
    QFile::remove(writing);
    result.length = QFileInfo(partPath).size();
    // A failed rename may have left either content: read what is there.
    result.sha256 = rewritten ? fileSha256(partPath) : std::optional<QString>(receivedSha256);
    return result;
}

} // namespace

void recordDownloadInManifest(const QString& root, const QString& file, const QString& songId, qint64 size,
                      const QString& format, const QString& fingerprint)
{
    try {
        const auto relative = relativePathOf(DownloadRootIdentity::of(root), file);
        if (!relative) {
            return;
        }
        const auto manifest = openManifest(root);
        upsertManifestRecord(*manifest,
                             ManifestRecord{*relative, songId, fingerprint, size, format, QDateTime::currentDateTimeUtc()});
    } catch (const std::exception& error) {
        AppLogger::warning(QStringLiteral("Download folder index could not be updated: %1").arg(typeNameOf(std::current_exception())));
    }
}

DownloadTransferWorker::DownloadTransferWorker(DownloadService& service)
    : service_(service)
{
}

QCoro::Task<void> DownloadTransferWorker::pumpQueue()
{
    if (pumping_) {
        pumpAgain_ = true;
        co_return;
    }
    pumping_ = true;
    try {
        do {
            pumpAgain_ = false;
            co_await startQueuedTransfers();
        } while (pumpAgain_ && !service_.isStopped());
    } catch (...) {
        pumping_ = false;
        throw;
    }
    pumping_ = false;
}

QCoro::Task<void> DownloadTransferWorker::startQueuedTransfers()
{
    if (service_.isStopped() || service_.maintenanceRunning()) {
        co_return;
    }
    // Every slot busy: no row can start before one frees, and the pass that
    // a freed slot runs reads the queue then. Spares a read per change of
    // the waiting rows while the queue drains.
    if (const int allowed = service_.allowedConcurrentTransfers();
        allowed > 0 && service_.activeTransferCount() >= allowed) {
        co_return;
    }
    DownloadQueueDao& queue = service_.database().downloadQueueDao();
    // The rows in pages: a pass stops at the first free slot it cannot fill,
    // so a long queue is never read whole. A page holds the rows a pass
    // skips (running or waiting for their retry) and more.
    const auto pageSize = [this] {
        return int(std::min<qint64>(4096, kQueuePageRows + service_.activeTransferCount() + service_.retryNotBefore().size()));
    };
    const int firstSize = pageSize();
    QList<DownloadQueueTableData> rows = co_await queue.getQueuedItems(firstSize, std::nullopt);
    bool lastPage = rows.size() < firstSize;
    if (rows.isEmpty() && service_.activeTransferCount() == 0
        && service_.folderProblem() == DownloadFolderProblem::noSpace) {
        service_.setFolderProblem(std::nullopt);
    }
    const bool networkUp = service_.inputs().networkAvailable();
    if (service_.folderProblem() || !networkUp) {
        if (!networkUp) {
            service_.retryTimer().stop();
        }
        co_return;
    }
    if (!rows.isEmpty()) {
        const bool usable = co_await ensureCustomFolderAvailable(false);
        if (!usable) {
            co_return;
        }
    }
    if (service_.recoveryPending()) {
        co_await service_.runStartupRecovery();
        if (service_.recoveryPending()) {
            co_return;
        }
    }
    const int limit = service_.allowedConcurrentTransfers();
    if (limit == 0 || service_.activeTransferCount() >= limit || service_.playbackHoldActive()) {
        co_return;
    }
    const QDateTime now = QDateTime::currentDateTime();
    std::optional<QDateTime> earliest;
    // Asked at most once a pass, and only for a row past its transfer.
    std::optional<bool> pathsUnverified;
    for (qsizetype index = 0;; ++index) {
        if (service_.isStopped() || service_.maintenanceRunning() || service_.activeTransferCount() >= limit) {
            break;
        }
        if (index == rows.size()) {
            if (lastPage || rows.isEmpty()) {
                break;
            }
            const int size = pageSize();
            const DownloadQueueTableData last = rows.last();
            rows = co_await queue.getQueuedItems(size, last);
            lastPage = rows.size() < size;
            index = 0;
            if (rows.isEmpty()) {
                break;
            }
        }
        const DownloadQueueTableData row = rows.at(index);
        if (service_.isTransferActive(row.id)) {
            continue;
        }
        if (DownloadQueueDao::hasFinishJournalBeyondTransfer(row)) {
            if (!pathsUnverified) {
                const bool unverified = co_await service_.database().ensureOpenedForCleanup();
                pathsUnverified = unverified;
            }
            // Its file may lie under a path that is not rebased yet.
            if (*pathsUnverified) {
                continue;
            }
        }
        auto& notBefore = service_.retryNotBefore();
        if (const auto it = notBefore.constFind(row.id); it != notBefore.constEnd()) {
            if (*it > now) {
                if (!earliest || *it < *earliest) {
                    earliest = *it;
                }
                continue;
            }
            notBefore.remove(row.id);
        }
        if (!row.songId || row.songId->isEmpty()) {
            co_await queue.deleteEntry(row.id);
            continue;
        }
        service_.startWorker(row);
        peak_ = std::max(peak_, service_.activeTransferCount());
    }
    service_.retryTimer().stop();
    if (earliest) {
        service_.retryTimer().start(int(std::max<qint64>(0, now.msecsTo(*earliest))));
    }
}

namespace {

// A transfer that got no usable answer: a time-out, a connection that could
// not be made or was lost, or anything else (a refused certificate, a
// protocol error), which the network coming back would not mend.
DownloadFailureReason transportFailureReason(QNetworkReply::NetworkError error, bool timedOut)
{
    if (timedOut || error == QNetworkReply::ProxyTimeoutError) {
        return DownloadFailureReason::timeout;
    }
    switch (error) {
    case QNetworkReply::NoError:
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
        return DownloadFailureReason::network;
    default:
        return DownloadFailureReason::unknown;
    }
}

QString failureReasonName(DownloadFailureReason reason)
{
    return QString::fromLatin1(QMetaEnum::fromType<DownloadFailureReason>().valueToKey(int(reason)));
}

void logHeld(const DownloadQueueTableData& row, DownloadFailureReason reason, const QString& detail)
{
    AppLogger::warning(QStringLiteral("DownloadService: download of %1 held (%2): %3")
                           .arg(row.songId.value_or(QString()), failureReasonName(reason), detail));
}

} // namespace

QCoro::Task<void> DownloadTransferWorker::transfer(DownloadQueueTableData row)
{
    std::exception_ptr failure;
    QString partPath;
    try {
        co_await transferBody(row, partPath);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // A temporary file left behind would occupy its name and fail every
        // retry of the song until the next start.
        if (!partPath.isEmpty()) {
            QFile::remove(partPath);
        }
        // Anything not yet classified: a file-system error may be a folder
        // problem, the rest counts as unknown.
        std::optional<FileSystemException> fileError;
        std::optional<DownloadFolderUnavailableException> folderError;
        try {
            std::rethrow_exception(failure);
        } catch (const DownloadFolderUnavailableException& error) {
            folderError = error;
        } catch (const FileSystemException& error) {
            fileError = error;
        } catch (...) {
        }
        if (folderError && !isNoSpace(*folderError)) {
            service_.setFolderProblem(folderError->problem());
            const auto reason = service_.failureReasonForFolderProblem().value_or(DownloadFailureReason::folderUnavailable);
            const QString detail = describeError(*folderError);
            logHeld(row, reason, detail);
            co_await hold(row.id, reason, detail);
        } else if (folderError) {
            co_await holdForFileSystemError(row, *folderError);
        } else if (fileError) {
            co_await holdForFileSystemError(row, *fileError);
        } else {
            co_await fail(row, DownloadFailureReason::unknown, describeError(failure));
        }
    }
    service_.spaceReservations().remove(row.id);
}


QCoro::Task<void> DownloadTransferWorker::fail(const DownloadQueueTableData& row, DownloadFailureReason reason,
                                               QString detail)
{
    AppLogger::warning(QStringLiteral("DownloadService: download of %1 failed: %2: %3")
                           .arg(row.songId.value_or(QString()), failureReasonName(reason), detail));
    DownloadQueueDao& queue = service_.database().downloadQueueDao();
    const bool online = service_.inputs().networkAvailable();
    // A braced temporary inside co_await is destroyed twice by this compiler
    // (a QString's count drops below its owners): name it first.
    const DownloadFailure failure{reason, detail};
    const auto outcome = co_await queue.recordFailure(row.id, failure, online);
    if (outcome && outcome->status == DownloadStatus::queued && outcome->retryCount > row.retryCount) {
        // 5 s, 10 s, 20 s: the wake timer starts the row again.
        const qint64 delayMs = qint64(service_.inputs().timings.retryBackoff.count())
                               << std::min<qint64>(row.retryCount, 8);
        service_.retryNotBefore().insert(row.id, QDateTime::currentDateTime().addMSecs(delayMs));
    } else {
        service_.retryNotBefore().remove(row.id);
    }
}

QCoro::Task<bool> DownloadTransferWorker::classifyFileSystemError(const FileSystemException& error)
{
    if (isNoSpace(error)) {
        qint64 reserved = 0;
        for (const qint64 bytes : service_.spaceReservations()) {
            reserved += bytes;
        }
        service_.setRequiredFreeBytes(reserved + 16 * 1024 * 1024);
        service_.setFolderProblem(DownloadFolderProblem::noSpace);
        co_return true;
    }
    if (isPermissionDenied(error)) {
        service_.setFolderProblem(DownloadFolderProblem::inaccessible, true, false);
        co_return true;
    }
    if (service_.inputs().customDownloadFolderEnabled()) {
        const bool usable = co_await ensureCustomFolderAvailable(false);
        co_return !usable;
    }
    co_return false;
}

QCoro::Task<void> DownloadTransferWorker::holdForFileSystemError(const DownloadQueueTableData& row,
                                                                 const FileSystemException& error)
{
    const QString detail = describeError(error);
    const bool held = co_await classifyFileSystemError(error);
    const auto reason = held && service_.folderProblem() ? service_.failureReasonForFolderProblem() : std::nullopt;
    if (!reason) {
        co_await fail(row, DownloadFailureReason::unknown, QStringLiteral("File write failed: ") + detail);
        co_return;
    }
    logHeld(row, *reason, detail);
    co_await hold(row.id, *reason, detail);
}

QCoro::Task<void> DownloadTransferWorker::hold(qint64 rowId, std::optional<DownloadFailureReason> reason,
                                               std::optional<QString> detail)
{
    DownloadQueueDao& queue = service_.database().downloadQueueDao();
    // A journal left behind would send the next start-up's recovery after a
    // file that was never made, and its reset would lose the reason and the
    // retry count.
    co_await queue.setFinishJournal(rowId, std::nullopt);
    co_await queue.updateStatus(rowId, reason, DownloadStatus::queued, detail);
}

QCoro::Task<void> DownloadTransferWorker::holdForRefusal(const DownloadQueueTableData& row, QString detail)
{
    // The server refused this account: the whole queue waits behind the
    // folder hold, whose banner tells the user, and no automatic recheck
    // sends the refused requests again.
    AppLogger::warning(QStringLiteral("DownloadService: download of %1 failed: permission: %2")
                           .arg(row.songId.value_or(QString()), detail));
    service_.setFolderProblem(DownloadFolderProblem::inaccessible, true, false);
    co_await hold(row.id, DownloadFailureReason::permission, detail);
}

QCoro::Task<bool> DownloadTransferWorker::completeFromCache(DownloadQueueTableData row)
{
    if (!row.songId || row.songId->isEmpty()) {
        co_return false;
    }
    const QString songId = *row.songId;
    CacheDao& cache = service_.database().cacheDao();
    const std::optional<CachedTracksTableData> track = co_await cache.getCachedTrack(songId);
    if (!track) {
        co_return false;
    }
    if (!localFileExists(track->filePath)) {
        const bool unverified = co_await service_.database().ensureOpenedForCleanup();
        // A download in a folder that is not there now (a drive that is not
        // mounted) is not gone: its row stays for when the folder is back.
        const bool folderAway = track->cacheType == CacheType::permanent
                                && !permanentDownloadFolderAvailable(track->filePath, service_.permanentDownloadRoots());
        if (!unverified && !folderAway) {
            co_await cache.deleteCachedTrack(songId);
        }
        co_return false;
    }
    LibraryDao& library = service_.database().libraryDao();
    const QStringList ids{songId};
    const QList<SongsTableData> songs = co_await library.getSongsByIds(ids);
    const SongsTableData* song = songs.isEmpty() ? nullptr : &songs.first();
    if (!satisfiesRequestedQuality(*track, row.quality, row.format, song)) {
        co_return false;
    }
    DownloadQueueDao& queue = service_.database().downloadQueueDao();
    if (track->cacheType == CacheType::permanent) {
        co_await queue.deleteEntry(row.id);
        AppLogger::info(QStringLiteral("DownloadService: Completed queued download for %1 from permanent cache.").arg(songId));
        co_return true;
    }
    const bool promoted = co_await promoteRollingCopy(songId);
    if (!promoted) {
        co_return false;
    }
    co_await queue.deleteEntry(row.id);
    AppLogger::info(QStringLiteral("DownloadService: Promoted queued rolling-cached track %1 to permanent.").arg(songId));
    co_return true;
}

QCoro::Task<void> DownloadTransferWorker::transferBody(const DownloadQueueTableData& row, QString& ownPartPath)
{
    const QString songId = *row.songId;
    DownloadQueueDao& queue = service_.database().downloadQueueDao();
    LibraryDao& library = service_.database().libraryDao();
    // A braced list inside co_await miscompiles here: name it first.
    const QStringList songIds{songId};
    // The song is read on a second reader while the cache is asked: a
    // transfer's fixed cost is mostly round trips to the database.
    QCoro::Task<QList<SongsTableData>> songsRead = library.getSongsByIds(songIds);
    bool fromCache = false;
    std::exception_ptr cacheFailure;
    try {
        fromCache = co_await completeFromCache(row);
    } catch (...) {
        cacheFailure = std::current_exception();
    }
    const QList<SongsTableData> songs = co_await std::move(songsRead);
    if (cacheFailure) {
        std::rethrow_exception(cacheFailure);
    }
    if (fromCache || service_.folderProblem()) {
        co_return;
    }
    const std::shared_ptr<SubsonicApiClient> client = service_.inputs().apiClient();
    if (!client) {
        AppLogger::warning(QStringLiteral("DownloadService: No API client, skipping %1").arg(songId));
        const QString detail = QStringLiteral("No server connection");
        co_await fail(row, DownloadFailureReason::network, detail);
        co_return;
    }
    if (songs.isEmpty() || songs.first().serverDeletedAt) {
        AppLogger::warning(QStringLiteral("DownloadService: Removing stale queue item for unavailable song %1").arg(songId));
        co_await queue.deleteEntry(row.id);
        co_return;
    }
    const SongsTableData song = songs.first();
    if (service_.isStopped() || service_.cancelReasonFor(row.id)) {
        if (service_.cancelReasonFor(row.id) == _CancelReason::remove) {
            co_await queue.deleteEntry(row.id);
        }
        co_return;
    }

    // Claim: the space check and the reservation never interleave with another's.
    const qint64 estimate = estimateDownloadBytes(&song, row.quality);
    bool claimed = false;
    auto claim = [this, &claimed, &row, estimate]() -> QCoro::Task<void> {
        if (service_.folderProblem()) {
            co_return;
        }
        if (checkFreeSpace(estimate)) {
            service_.spaceReservations().insert(row.id, estimate + estimate / 10);
            claimed = true;
        }
    };
    const std::function<QCoro::Task<void>()> claimStep = claim;
    co_await service_.runExclusive(claimStep);
    if (!claimed) {
        const auto reason = service_.failureReasonForFolderProblem().value_or(DownloadFailureReason::noSpace);
        co_await queue.updateStatus(row.id, reason, DownloadStatus::queued);
        co_return;
    }

    const QUrl url = downloadRequestUri(*client, row.format, row.quality, songId);
    const QString expected = expectedExtension(&song, row);
    const QString root = service_.pathResolver().resolveDownloadRoot();
    QString finalPath =
        PermanentDownloadPathResolver::pathForSong(expected, service_.claimedPaths(), &song, songId, root);
    service_.claimedPaths().insert(finalPath);
    struct ReleasePath {
        DownloadService& service;
        QString path;
        ~ReleasePath() { service.claimedPaths().remove(path); }
    } releasePath{service_, finalPath};

    const QString partPath = finalPath + QLatin1String(kPartSuffix);
    if (entryExists(partPath)) {
        throw FileSystemException(QStringLiteral("The temporary download name is occupied."), partPath);
    }
    ownPartPath = partPath;
    // The status and the journal in one write: a transfer's fixed cost is
    // mostly round trips to the writer.
    co_await queue.beginTransfer(row.id, DownloadFinishJournal::transferring(partPath));

    const std::optional<CancellationToken> token = service_.cancelTokenFor(row.id);
    if (token) {
        if (const auto reason = service_.cancelReasonFor(row.id)) {
            token->cancel(reason == _CancelReason::remove ? QStringLiteral("remove") : QStringLiteral("requeue"));
        }
    }
    const auto report = service_.progressReporter(row, song.title, estimate, row.quality.has_value());

    // Opened, written and hashed on a pool thread as it arrives, so the file
    // is never read back for its digest and the UI thread only moves bytes.
    const std::unique_ptr<PartFileWriter> writer =
        co_await PartFileWriter::open(service_.partFilePool(), partPath,
                                      QStringLiteral("Could not open the temporary download file."),
                                      service_.inputs().options.syncPartFile);
    PartFileWriter& part = *writer;
    QNetworkRequest request(url);
    request.setTransferTimeout(int(service_.inputs().timings.transferInactivityTimeout.count()));
    // The coroutine resumes inside the reply's finished signal: never delete
    // it there.
    struct LaterDeleter {
        void operator()(QNetworkReply* r) const { r->deleteLater(); }
    };
    std::unique_ptr<QNetworkReply, LaterDeleter> reply(service_.transferClient().get(request));
    // Bounded: a fast server never hands one turn of the event loop more
    // than this to copy.
    reply->setReadBufferSize(kReadBufferBytes);
    if (token) {
        token->guard(reply.get());
    }
    // Connect and inactivity limits: a silent server never holds a slot.
    bool connectTimedOut = false;
    QTimer connectTimer;
    connectTimer.setSingleShot(true);
    QObject::connect(&connectTimer, &QTimer::timeout, reply.get(), [&connectTimedOut, r = reply.get()] {
        connectTimedOut = true;
        r->abort();
    });
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &connectTimer, &QTimer::stop);
    connectTimer.start(service_.inputs().timings.transferConnectTimeout);
    // Reads while the writer has room; a full writer calls again when it
    // has, and a failed write ends the request.
    bool writeFailed = false;
    auto pull = [&part, &writeFailed, &report, r = reply.get()] {
        if (writeFailed) {
            return;
        }
        while (!part.failed() && !part.full() && r->bytesAvailable() > 0) {
            QByteArray chunk = r->read(std::min(r->bytesAvailable(), kReadBufferBytes));
            if (chunk.isEmpty()) {
                break;
            }
            part.append(std::move(chunk));
        }
        if (part.failed()) {
            writeFailed = true;
            r->abort();
            return;
        }
        const auto length = isCompressed(*r) ? std::nullopt : headerLength(*r);
        report(part.received(), length.value_or(-1));
    };
    part.setOnRoom(pull);
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), pull);
    co_await qCoro(reply.get()).waitForFinished();
    part.setOnRoom({});
    if (!writeFailed) {
        part.append(reply->readAll());
    }
    const PartFileResult written = co_await part.finish();
    writeFailed = written.failure.has_value();

    auto dropPart = [&partPath] { QFile::remove(partPath); };
    connectTimer.stop();
    if (service_.isStopped() || (token && token->isCancelled())) {
        dropPart();
        const auto reason = service_.cancelReasonFor(row.id);
        if (reason == _CancelReason::remove) {
            co_await queue.deleteEntry(row.id);
        } else if (!service_.isStopped()) {
            // Stopped by a folder problem: it waits with the problem's reason
            // like every other queued row.
            co_await hold(row.id, service_.failureReasonForFolderProblem());
        }
        co_return;
    }
    if (writeFailed) {
        dropPart();
        throw FileSystemException(QStringLiteral("Could not write the temporary download file."), partPath,
                                  written.failure);
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const auto networkError = reply->error();
    const bool timedOut = connectTimedOut || networkError == QNetworkReply::TimeoutError
                          || networkError == QNetworkReply::OperationCanceledError;
    const bool success = status >= 200 && status < 300;
    // A 2xx body with a declared length that the peer ended early is judged
    // by its length below, whether the transport noticed the cut first or
    // the length check does: one reason either way.
    const bool cutByPeer = success && !timedOut && networkError == QNetworkReply::RemoteHostClosedError
                           && headerLength(*reply).has_value();
    if (status == 0 || (networkError != QNetworkReply::NoError && success && !cutByPeer)) {
        // No answer, or a body the transport gave up on: never a success.
        dropPart();
        const DownloadFailureReason reason = transportFailureReason(networkError, timedOut);
        // Masked and cut like every stored error text; the error's name
        // when Qt gave no text.
        const QString detail =
            describeHttpError(reply->errorString(), url.host())
                .value_or(QString::fromLatin1(QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(networkError)));
        co_await fail(row, reason, detail);
        co_return;
    }
    if (status == 401 || status == 403) {
        dropPart();
        const QString detail = QStringLiteral("HTTP %1").arg(status);
        co_await holdForRefusal(row, detail);
        co_return;
    }
    if (status < 200 || status >= 300) {
        dropPart();
        if (status == 404 || status == 410) {
            co_await library.markSongsSuspectedMissing(songIds);
        }
        const DownloadFailure failure = downloadFailureForHttpStatus(status);
        co_await fail(row, failure.reason, failure.detail);
        co_return;
    }
    const std::optional<QString> contentType =
        reply->hasRawHeader("content-type") ? std::optional<QString>(QString::fromLatin1(reply->rawHeader("content-type")))
                                            : std::nullopt;
    if (isNonAudioContentType(contentType)) {
        dropPart();
        const QString detail = QStringLiteral("Non-audio response");
        co_await fail(row, DownloadFailureReason::notAudio, detail);
        co_return;
    }
    const QString actual = requestsTranscode(row) ? extensionForContentType(contentType, expected) : expected;
    const qint64 length = QFileInfo(partPath).size();
    const std::optional<qint64> announced = headerLength(*reply);
    const QString encoding = contentEncoding(*reply);
    const bool identity = encoding.isEmpty() || encoding == QLatin1String("identity");
    if (!(length > 0 && (requestsTranscode(row) || !identity || !announced || length == *announced))) {
        dropPart();
        const QString detail = truncatedDownloadDetail(length, announced);
        co_await fail(row, DownloadFailureReason::truncated, detail);
        co_return;
    }
    reply.reset();

    // The rate the file holds, not the one asked for: a server may send the
    // original unchanged. Its own bytes carry the song's rate; otherwise the
    // rate every frame declares. A variable rate or a header that cannot be
    // read keeps the rate asked for, the most the server was to send. Without
    // a quality asked for, the song's rate stays, so the copy keeps counting
    // as the original.
    std::optional<qint64> bitRate = song.bitRate;
    if (actual == expected) {
        bitRate = recordedBitRate(&song, row);
        const bool original = song.size && *song.size == length && song.suffix
                              && song.suffix->compare(actual, Qt::CaseInsensitive) == 0;
        const bool qualityAsked = row.quality && !row.quality->trimmed().isEmpty();
        if (qualityAsked && original) {
            bitRate = song.bitRate;
        } else if (qualityAsked) {
            auto read = [partPath] { return readConstantMpegBitRate(partPath); };
            if (const std::optional<qint64> own = co_await onWorker(std::move(read))) {
                bitRate = own;
            }
        }
    }

    // Tags go into the part file (judged by the extension of its final name)
    // before the verified record, so its size and hash are the published
    // bytes. The file is this transfer's own: other finishes go on meanwhile.
    const bool tag = actual.compare(QLatin1String("flac"), Qt::CaseInsensitive) == 0;
    TaggedPart tagged{length, written.sha256, std::nullopt};
    if (tag) {
        auto work = [partPath, songId, fingerprint = service_.importService().currentProfileFingerprint(),
                     sha = *tagged.sha256] { return tagAndHashPartFile(partPath, songId, fingerprint, sha); };
        tagged = co_await onWorker(std::move(work));
    }
    if (tagged.tagFailure) {
        AppLogger::warning(QStringLiteral("DownloadService: Identity tags not written for %1: %2").arg(songId, *tagged.tagFailure));
    }

    // Finish: record what was verified, publish under the final name and
    // register, one file at a time.
    FinishContext context{row, song, finalPath, partPath, root, expected, actual, bitRate, tagged.length, tagged.sha256};
    std::function<QCoro::Task<void>()> finish = [this, context] { return finishTransfer(context); };
    co_await service_.runExclusive(finish);
}

QCoro::Task<void> DownloadTransferWorker::finishTransfer(FinishContext context)
{
    const DownloadQueueTableData& row = context.row;
    const SongsTableData& song = context.song;
    const QString songId = *row.songId;
    const QString& partPath = context.partPath;
    const QString& root = context.root;
    const QString& actual = context.actual;
    const std::optional<qint64> bitRate = context.bitRate;
    DownloadQueueDao& queue = service_.database().downloadQueueDao();
    if (service_.isStopped() || service_.cancelReasonFor(row.id) == _CancelReason::remove) {
        QFile::remove(partPath);
        if (!service_.isStopped()) {
            co_await queue.deleteEntry(row.id);
        }
        co_return;
    }
    QString target = context.finalPath;
    if (actual != context.expected) {
        target = PermanentDownloadPathResolver::pathForSong(actual, service_.claimedPaths(), &song, songId, root);
    }
    const qint64 taggedLength = context.taggedLength;
    const std::optional<QString> sha = context.sha256;
    if (!sha) {
        throw FileSystemException(QStringLiteral("Could not read the temporary download file."), partPath);
    }
    const DownloadFinishJournal verified =
        DownloadFinishJournal::verified(target, partPath, taggedLength, *sha, actual, bitRate);
    co_await queue.setFinishJournal(row.id, verified);
    // A failed move is tried twice more, 200 ms and then 400 ms later: the
    // file may be held open for a moment by another program.
    PublishResult published = PublishResult::failed;
    for (int attempt = 1;; ++attempt) {
        published = publishPartFile(verified, service_.inputs().options.renameFile);
        if (published != PublishResult::failed || attempt == 3) {
            break;
        }
        co_await QCoro::sleepFor(std::chrono::milliseconds(200 * attempt));
    }
    if (published != PublishResult::published) {
        QFile::remove(partPath);
        throw FileSystemException(published == PublishResult::conflict
                                      ? QStringLiteral("The download name is taken by another file.")
                                      : QStringLiteral("Could not publish the download."),
                                  target);
    }
    // Published but not registered: the file goes again, so no file is left
    // that no row names.
    std::optional<CachedTracksTableData> previous;
    std::exception_ptr unregistered;
    try {
        previous = co_await queue.completeDownload(row.id, songId, verified.publishedAs(taggedLength, *sha));
    } catch (...) {
        unregistered = std::current_exception();
    }
    if (unregistered) {
        QFile::remove(target);
        std::rethrow_exception(unregistered);
    }
    // A copy in another quality stayed until this one was registered: a
    // re-download that fails keeps what the listener had.
    if (previous && previous->cacheType == CacheType::permanent && !isSameFile(previous->filePath, target)) {
        deletePermanentFile(previous->filePath);
    }
    service_.inputs().reportNetworkUsage(taggedLength, NetworkUsageCategory::download, songId);
    service_.recordInManifest(
        {root, target, songId, taggedLength, actual, service_.importService().currentProfileFingerprint()});
    startOfflineExtras(song);
    AppLogger::info(QStringLiteral("DownloadService: Completed download for %1 (%2 bytes, %3)")
                        .arg(songId, QString::number(taggedLength), actual));
}

QCoro::Task<bool> DownloadTransferWorker::holdsItsDownloads(QString root)
{
    if (holdsDownloadManifest(root)) {
        co_return true;
    }
    // No manifest: a new folder, or the empty mount point of a drive that
    // is not mounted. Downloads registered in it but none of their files
    // there mean the latter.
    CacheDao& cache = service_.database().cacheDao();
    const QStringList paths = co_await cache.getPermanentFilePaths();
    auto look = [root, paths] {
        const DownloadRootIdentity identity = DownloadRootIdentity::of(root);
        bool registered = false;
        for (const QString& path : paths) {
            if (relativePathOf(identity, path)) {
                if (QFileInfo(path).isFile()) {
                    return true;
                }
                registered = true;
            }
        }
        return !registered;
    };
    co_return co_await onWorker(std::move(look));
}

QCoro::Task<bool> DownloadTransferWorker::ensureCustomFolderAvailable(bool explicitRepair)
{
    // A problem that waits for the user is not rechecked on its own.
    if (service_.folderCheckSuspended() && !explicitRepair) {
        co_return false;
    }
    const quint64 generation = service_.raiseFolderCheckGeneration();
    std::optional<DownloadFolderProblem> problem;
    try {
        const QString root = service_.pathResolver().resolveDownloadRoot();
        if (service_.inputs().customDownloadFolderEnabled() && !co_await holdsItsDownloads(root)) {
            throw DownloadFolderUnavailableException(DownloadFolderProblem::missing);
        }
        if (service_.folderCheckGeneration() == generation && !service_.isDisposed()) {
            co_return clearFolderProblemUnlessNoSpace(explicitRepair);
        }
        co_return !service_.folderProblem();
    } catch (const DownloadFolderUnavailableException& error) {
        problem = isNoSpace(error) ? DownloadFolderProblem::noSpace : error.problem();
    } catch (const FileSystemException& error) {
        problem = isNoSpace(error) ? DownloadFolderProblem::noSpace : DownloadFolderProblem::inaccessible;
    }
    if (service_.folderCheckGeneration() == generation) {
        if (problem == DownloadFolderProblem::noSpace) {
            // Every request onto a full folder says so again.
            service_.forgetFolderNotice();
            service_.setRequiredFreeBytes(16 * 1024 * 1024);
        }
        service_.setFolderProblem(problem);
        co_await markQueuedRowsWithFolderProblem();
    }
    co_return false;
}

QCoro::Task<void> DownloadTransferWorker::reevaluate()
{
    service_.scheduleBackfill(true);
    const bool usable = co_await ensureCustomFolderAvailable(false);
    if (usable) {
        co_await service_.runStartupRecovery();
    }
    co_await pumpQueue();
    co_await awaitIdle();
}

QCoro::Task<void> DownloadTransferWorker::awaitIdle()
{
    const QPointer<DownloadService> service(&service_);
    while (service && !service_.isDisposed()) {
        if (service_.activeTransferCount() > 0) {
            co_await service_.waitForActiveTransfers();
        } else if (pumping_) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        } else {
            co_return;
        }
    }
}

QCoro::Task<void> DownloadTransferWorker::repairCustomFolder()
{
    const bool usable = co_await ensureCustomFolderAvailable(true);
    if (usable) {
        co_await service_.runStartupRecovery();
    }
    co_await pumpQueue();
}

QCoro::Task<void> DownloadTransferWorker::setPaused(bool paused)
{
    service_.setPausedFlag(paused);
    if (paused) {
        service_.cancelActiveTransfers(_CancelReason::requeue);
        co_return;
    }
    co_await repairCustomFolder();
}

QCoro::Task<void> DownloadTransferWorker::markQueuedRowsWithFolderProblem()
{
    const auto reason = service_.failureReasonForFolderProblem();
    if (!reason) {
        co_return;
    }
    DownloadQueueDao& queue = service_.database().downloadQueueDao();
    const DownloadFailure held{*reason, QString()};
    co_await queue.holdQueuedDownloads(held);
}

} // namespace tarlo

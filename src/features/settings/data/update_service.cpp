/*
 * Fetches one update artifact into a fresh private directory and returns its path only after its
 * size and SHA-256 match the offer. downloadUpdate first rejects an offer whose URL, size or
 * digest is unusable, then tries the file remembered in lastDownload_, and only then makes a work
 * directory and follows redirects from the asset URL. verifyArtifact checks both the remembered
 * file and the new one, so the two routes end in the same test. lastDownload_ is the state kept
 * between calls, and it is set only after that test succeeds.
 */
#include "features/settings/data/update_service.h"

#include "common/app_logger.h"
#include "common/on_worker.h"
#include "common/sha256.h"
#include "features/settings/data/update_addresses.h"
#include "features/settings/data/update_repository.h"
#include "features/settings/domain/update_exceptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace tarlo {

namespace {

// The result of the removal is ignored, so a file that is already gone does not replace the
// exception the caller is about to throw.
void removeQuietly(const QString& path)
{
    QFile::remove(path);
}

} // namespace

QString makeUpdateWorkDirectory(const QString& base)
{
    // mkdtemp overwrites the six X characters in place, so it needs a writable buffer, which holds
    // the real path afterwards.
    QByteArray pattern = QFile::encodeName(QDir(base).filePath(QStringLiteral("tarlo_update_XXXXXX")));
    if (!::mkdtemp(pattern.data())) {
        throw UpdateProcessException(QStringLiteral("mkdtemp"), {QFile::decodeName(pattern)},
                                     QStringLiteral("Could not secure update work directory"), errno);
    }
    struct stat info {};
    // lstat examines the entry itself, where stat would follow a symbolic link and describe its
    // target.
    if (::lstat(pattern.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() ||
        (info.st_mode & 0777) != 0700) {
        throw UpdateProcessException(QStringLiteral("mkdtemp"), {QFile::decodeName(pattern)},
                                     QStringLiteral("Could not secure update work directory"), 1);
    }
    return QFile::decodeName(pattern);
}

QCoro::Task<void> verifyArtifact(QString path, UpdateInfo update)
{
    const QFileInfo file(path);
    // An offer with no size or digest cannot match, and a file of the wrong length is rejected
    // before the cost of hashing it.
    bool matches = update.size > 0 && !update.sha256.isEmpty() && file.exists() && file.size() == update.size;
    if (matches) {
        auto hash = [path] { return sha256OfFile(path); };
        const std::optional<QString> digest = co_await onWorker(std::move(hash));
        matches = digest && *digest == update.sha256.toLower();
    }
    if (!matches) {
        removeQuietly(path);
        throw UpdateIntegrityException();
    }
}

UpdateService::UpdateService(Options options)
    : options_(std::move(options))
{
}

QCoro::Task<QString> UpdateService::downloadUpdate(UpdateInfo update, CancellationToken cancel,
                                                   std::function<void(double)> progress)
{
    const QString url = update.assetUrl;
    if (url.isEmpty()) {
        throw UpdateStateError((QStringLiteral("No download URL available for ") + update.tag).toStdString());
    }
    if (!isAllowedAssetUrl(url, options_.source, options_.endpoints)) {
        throw UpdateStateError("Update download URL is outside the update host");
    }
    if (update.sha256.isEmpty() || update.size <= 0) {
        throw UpdateStateError("Update download has no manifest integrity metadata");
    }
    const QString digest = update.sha256.toLower();
    // The record is taken out before the first suspension, so a call that starts meanwhile finds
    // none. It is put back only once the file has passed verification again.
    if (const std::optional<LastDownload> last = std::exchange(lastDownload_, std::nullopt)) {
        if (last->digest == digest && QFileInfo::exists(last->path)) {
            try {
                co_await verifyArtifact(last->path, update);
                lastDownload_ = last;
                if (progress) {
                    progress(1.0);
                }
                co_return QString(last->path);
            } catch (...) {
                // Downloaded again below.
            }
        } else if (last->digest != digest) {
            // A different digest means another artifact, so the whole earlier work directory goes.
            // A path returned for that artifact stops being valid here.
            QDir(QFileInfo(last->path).absolutePath()).removeRecursively();
        }
    }
    const QString base = options_.temporaryDirectory.isEmpty() ? QDir::tempPath() : options_.temporaryDirectory;
    const QString workDir = makeUpdateWorkDirectory(base);
    if (!QDir(workDir).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        throw UpdateStateError("Update work directory was not empty");
    }
    const QString chosen = update.assetFileName.isEmpty() ? QStringLiteral("tarlo-") + update.tag : update.assetFileName;
    // Only the part after the last slash is kept, so "a/b/tarlo.bin" gives "tarlo.bin" and stays
    // inside the work directory, while "a/" gives an empty name and is rejected.
    const QString fileName = chosen.section(QLatin1Char('/'), -1);
    if (fileName.isEmpty() || fileName == QLatin1String(".") || fileName == QLatin1String("..")) {
        throw UpdateStateError("Invalid update artifact filename");
    }
    const QString target = QDir(workDir).filePath(fileName);
    AppLogger::info(QStringLiteral("Downloading update artifact from ") + url + QStringLiteral(" → ") + target);

    auto received = std::make_shared<qint64>(0);
    ExternalHttpClient* client = options_.client;
    const qint64 size = update.size;
    UpdateFetchOne fetchOne = [client, target, cancel, progress, received, size](QUrl hop) -> QCoro::Task<ExternalResponse> {
        auto file = std::make_shared<QFile>(target);
        // Each hop opens the same target with Truncate, so bytes written for a redirect response
        // do not end up in front of the artifact.
        if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            throw UpdateStateError(("Could not write " + target).toStdString());
        }
        file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        ExternalRequest request;
        request.url = hop;
        request.followRedirects = false;
        request.acceptStatus = [](int status) { return updateResponseStatus(status); };
        request.extras.insert(kUserInitiatedExtra, true);
        request.sendTimeout = std::chrono::seconds(15);
        request.receiveTimeout = std::chrono::seconds(600);
        request.cancelToken = cancel;
        // Never more than the manifest's size: one byte past it ends the
        // transfer (and a larger announced length ends it before the body).
        request.maxBodyBytes = size;
        // A short write returns false, which tells the client that the chunk was not stored.
        request.bodySink = [file](const QByteArray& chunk) { return file->write(chunk) == chunk.size(); };
        request.progress = [progress, received](qint64 bytes, qint64 total) {
            *received = bytes;
            if (progress && total > 0) {
                progress(static_cast<double>(bytes) / static_cast<double>(total));
            }
        };
        ExternalResponse response = co_await client->send(std::move(request));
        // QFile buffers its writes, so a full disk may show up only at this flush.
        if (!file->flush()) {
            throw UpdateStateError(("Could not write " + target).toStdString());
        }
        file->close();
        co_return response;
    };
    try {
        co_await fetchFollowingRedirects(options_.source, QUrl(url, QUrl::StrictMode), fetchOne, options_.endpoints);
    } catch (const ExternalHttpException& error) {
        // A body longer than the offer's size cannot be the offered artifact, so it is reported
        // like a failed verification.
        if (error.kind() == ExternalHttpException::Kind::bodyTooLarge) {
            removeQuietly(target);
            throw UpdateIntegrityException();
        }
        throw;
    }
    // Usage is recorded before verification, so a completed transfer counts even if its file is
    // then rejected.
    if (options_.recordUsage) {
        options_.recordUsage(*received);
    }
    co_await verifyArtifact(target, update);
    lastDownload_ = LastDownload{target, digest};
    AppLogger::info(QStringLiteral("Verified artifact downloaded to ") + target);
    co_return QString(target);
}

} // namespace tarlo

#include "features/downloads/data/permanent_artwork_store.h"

#include "api/bounded_http_fetch.h"
#include "api/subsonic_api_client.h"
#include "common/app_constants.h"
#include "common/app_logger.h"
#include "common/file_system_exception.h"
#include "common/on_worker.h"
#include "features/downloads/data/permanent_download_path_resolver.h"
#include "utils/image_signatures.h"
#include "utils/subsonic_error_payload.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarlo {

namespace {

// Subsonic error 70, "data not found".
bool isNotFoundError(const QByteArray& body)
{
    static const QRegularExpression code70(QStringLiteral(R"(code[=\s:"']+70\b)"));
    return code70.match(QString::fromUtf8(body)).hasMatch();
}

// Writes through a ".tarlo-part" file beside the final one and renames it
// into place; the type name of the failure, if any. Runs on a pool thread.
std::optional<QString> writeArtworkFile(const QString& dir, const QString& finalPath, const QByteArray& bytes)
{
    const QString partPath = finalPath + QStringLiteral(".tarlo-part");
    bool partCreated = false;
    try {
        const bool existed = QFileInfo(dir).isDir();
        if (!existed && !QDir().mkpath(dir)) {
            throw std::runtime_error("mkpath");
        }
        // A new directory would be excluded from backups here; nothing to do on this platform.
        const QByteArray nativePart = QFile::encodeName(partPath);
        const int fd = ::open(nativePart.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            throw FileSystemException(QStringLiteral("open"), partPath);
        }
        partCreated = true;
        qint64 written = 0;
        while (written < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
            if (n <= 0) {
                ::close(fd);
                throw FileSystemException(QStringLiteral("write"), partPath);
            }
            written += n;
        }
        const bool synced = ::fsync(fd) == 0;
        ::close(fd);
        if (!synced || std::rename(nativePart.constData(), QFile::encodeName(finalPath).constData()) != 0) {
            throw FileSystemException(QStringLiteral("rename"), finalPath);
        }
        return std::nullopt;
    } catch (const std::exception& error) {
        if (partCreated) {
            QFile::remove(partPath);
        }
        const auto* named = dynamic_cast<const NamedError*>(&error);
        return named ? QString::fromLatin1(named->typeName()) : QStringLiteral("Exception");
    }
}

} // namespace

QString sanitizeArtworkId(const QString& coverArtId)
{
    QString key = coverArtId.trimmed();
    for (QChar& c : key) {
        const char16_t u = c.unicode();
        const bool safe = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_'
                          || u == u'-';
        if (!safe) {
            c = QLatin1Char('_');
        }
    }
    return key;
}

std::optional<QString> artworkExtensionForBytes(const QByteArray& bytes)
{
    return imageExtensionForBytes(bytes);
}

PermanentArtworkStore::PermanentArtworkStore(PermanentArtworkStoreOptions options, QObject* parent)
    : QObject(parent)
    , options_(std::move(options))
    , network_(std::make_unique<QNetworkAccessManager>())
{
}

PermanentArtworkStore::~PermanentArtworkStore() = default;

QString PermanentArtworkStore::directory() const
{
    return QDir::cleanPath(options_.supportDirectory() + QStringLiteral("/permanent/artwork"));
}

QCoro::Task<QHash<QString, QString>> PermanentArtworkStore::loadIndex()
{
    co_return ensureIndexLoaded();
}

// Plain functions do the file work: g++ 12 has lost state of coroutine
// frames that held loops over stat buffers.
const QHash<QString, QString>& PermanentArtworkStore::ensureIndexLoaded()
{
    if (index_) {
        return *index_;
    }
    QHash<QString, QString> found;
    const QString dir = directory();
    // Listed with lstat: a link is never indexed and never followed.
    auto failed = [](int error) {
        AppLogger::warning(
            QStringLiteral("PermanentArtworkStore: index load failed: %1").arg(QString::fromLocal8Bit(std::strerror(error))));
    };
    if (DIR* handle = ::opendir(QFile::encodeName(dir).constData())) {
        // An error ends the listing; what was found before it stays.
        while (true) {
            errno = 0;
            dirent* entry = ::readdir(handle);
            if (!entry) {
                if (errno != 0) {
                    failed(errno);
                }
                break;
            }
            const QString name = QFile::decodeName(entry->d_name);
            if (name == QLatin1String(".") || name == QLatin1String("..") || name.endsWith(QLatin1String(".tarlo-part"))) {
                continue;
            }
            const QString path = dir + QLatin1Char('/') + name;
            struct stat info {};
            if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
                failed(errno);
                break;
            }
            if (!S_ISREG(info.st_mode)) {
                continue;
            }
            const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
            found.insert(dot > 0 ? name.left(dot) : name, path);
        }
        ::closedir(handle);
    } else if (errno != ENOENT) {
        failed(errno);
    }
    index_ = std::move(found);
    return *index_;
}

std::optional<QString> PermanentArtworkStore::fileForNow(const QString& coverArtId)
{
    if (coverArtId.trimmed().isEmpty()) {
        return std::nullopt;
    }
    const QString key = sanitizeArtworkId(coverArtId);
    const auto& index = ensureIndexLoaded();
    const auto it = index.constFind(key);
    if (it == index.constEnd()) {
        return std::nullopt;
    }
    const QString path = *it;
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) == 0) {
        if (S_ISREG(info.st_mode)) {
            return path;
        }
    } else if (errno != ENOENT && errno != ENOTDIR) {
        // A folder that cannot be read now (no access, an I/O error, a dead
        // network mount) says nothing about the file: the entry stays.
        const FileSystemException error(QStringLiteral("Could not check the artwork file."), path,
                                        OsError::fromCode(errno));
        AppLogger::warning(QStringLiteral("PermanentArtworkStore: file check failed: ")
                           + QString::fromLatin1(error.typeName()));
        return std::nullopt;
    }
    index_->remove(key);
    verifiedPresent_.remove(key);
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> PermanentArtworkStore::fileFor(QString coverArtId)
{
    co_return fileForNow(coverArtId);
}

std::optional<QString> PermanentArtworkStore::cachedFileSync(const QString& coverArtId) const
{
    if (coverArtId.trimmed().isEmpty() || !index_) {
        return std::nullopt;
    }
    const auto it = index_->constFind(sanitizeArtworkId(coverArtId));
    return it == index_->constEnd() ? std::nullopt : std::optional<QString>(*it);
}

QCoro::Task<ArtworkEnsureResult> PermanentArtworkStore::runExclusive(QString key,
                                                                      std::function<QCoro::Task<ArtworkEnsureResult>()> job)
{
    if (const auto running = inFlight_.constFind(key); running != inFlight_.constEnd()) {
        const Completer<ArtworkEnsureResult> shared = *running;
        co_return co_await shared.wait();
    }
    Completer<ArtworkEnsureResult> completer;
    inFlight_.insert(key, completer);
    QPointer<PermanentArtworkStore> self(this);
    ArtworkEnsureResult result = ArtworkEnsureResult::failed;
    try {
        result = co_await job();
    } catch (...) {
        result = ArtworkEnsureResult::failed;
    }
    if (self && self->inFlight_.value(key) == completer) {
        self->inFlight_.remove(key);
    }
    completer.complete(result);
    co_return result;
}

QCoro::Task<ArtworkEnsureResult> PermanentArtworkStore::ensureArtwork(QString coverArtId, const SubsonicApiClient* client)
{
    if (coverArtId.trimmed().isEmpty()) {
        co_return ArtworkEnsureResult::serverMissing;
    }
    // Built outside the await: g++ 12 mishandles temporaries inside co_await.
    std::function<QCoro::Task<ArtworkEnsureResult>()> job = [this, coverArtId, client]() {
        return fetchAndStore(coverArtId, client);
    };
    const QString key = sanitizeArtworkId(coverArtId);
    const ArtworkEnsureResult result = co_await runExclusive(key, std::move(job));
    co_return result;
}

QCoro::Task<bool> PermanentArtworkStore::ensureStored(QString coverArtId, const SubsonicApiClient* client)
{
    const auto result = co_await ensureArtwork(coverArtId, client);
    co_return result == ArtworkEnsureResult::stored || result == ArtworkEnsureResult::alreadyPresent;
}

QCoro::Task<ArtworkEnsureResult> PermanentArtworkStore::fetchAndStore(QString coverArtId, const SubsonicApiClient* client)
{
    QPointer<PermanentArtworkStore> self(this);
    const auto present = fileForNow(coverArtId);
    if (present) {
        co_return ArtworkEnsureResult::alreadyPresent;
    }
    if (!client || !self) {
        co_return ArtworkEnsureResult::failed;
    }
    const QUrl url = client->coverArtUrl(coverArtId.trimmed(), kFetchSize);
    const BoundedFetchLimits limits{options_.connectTimeout, options_.receiveTimeout, kMaxImageBytes};
    const QByteArray userAgent = AppConstants::userAgent().toUtf8();
    const auto fetched = co_await boundedGet(*network_, url, userAgent, limits);
    if (!self) {
        co_return ArtworkEnsureResult::failed;
    }
    if (fetched.status == 404 || fetched.status == 410) {
        co_return ArtworkEnsureResult::serverMissing;
    }
    if (fetched.error || fetched.status < 200 || fetched.status > 299) {
        // The kind of error alone: its text may name the server.
        const QString why = fetched.errorType.isEmpty() ? QStringLiteral("HTTP %1").arg(fetched.status) : fetched.errorType;
        AppLogger::warning(QStringLiteral("PermanentArtworkStore: cover %1 not fetched: %2").arg(coverArtId, why));
        co_return ArtworkEnsureResult::failed;
    }
    if (fetched.body.isEmpty()) {
        co_return ArtworkEnsureResult::failed;
    }
    if (options_.reportNetworkUsage) {
        options_.reportNetworkUsage(fetched.body.size(), NetworkUsageCategory::coverArt, QStringLiteral("permanentArtwork"));
    }
    if (fetched.tooLarge || fetched.body.size() > kMaxImageBytes) {
        co_return ArtworkEnsureResult::failed;
    }
    const bool placeholder = co_await isPlaceholder(fetched.body, client);
    if (!self) {
        co_return ArtworkEnsureResult::failed;
    }
    if (placeholder) {
        co_return ArtworkEnsureResult::serverMissing;
    }
    if (isSubsonicErrorPayload(fetched.body)) {
        co_return isNotFoundError(fetched.body) ? ArtworkEnsureResult::serverMissing : ArtworkEnsureResult::failed;
    }
    ensureIndexLoaded();
    // Not a conditional expression around co_await: g++ 12 miscompiles it.
    const bool stored = co_await storeBytes(coverArtId, fetched.body);
    co_return stored ? ArtworkEnsureResult::stored : ArtworkEnsureResult::failed;
}

QCoro::Task<bool> PermanentArtworkStore::isPlaceholder(QByteArray body, const SubsonicApiClient* client)
{
    const QByteArray digest = QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex();
    if (options_.placeholderDigestHex && digest == options_.placeholderDigestHex->toLower()) {
        co_return true;
    }
    // Only an image can be mistaken for a cover.
    if (!options_.learnServerPlaceholder || !client || !artworkExtensionForBytes(body)) {
        co_return false;
    }
    const std::optional<QByteArray> learnt = co_await learntPlaceholder(client);
    co_return learnt && *learnt == digest;
}

QCoro::Task<std::optional<QByteArray>> PermanentArtworkStore::learntPlaceholder(const SubsonicApiClient* client)
{
    const QString server = client->baseUrl().toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery);
    if (const auto known = placeholders_.constFind(server); known != placeholders_.constEnd()) {
        co_return *known;
    }
    if (const auto running = placeholderProbes_.constFind(server); running != placeholderProbes_.constEnd()) {
        const Completer<std::optional<QByteArray>> shared = *running;
        co_return co_await shared.wait();
    }
    Completer<std::optional<QByteArray>> probe;
    placeholderProbes_.insert(server, probe);
    QPointer<PermanentArtworkStore> self(this);
    const QUrl url = client->coverArtUrl(QString::fromLatin1(kPlaceholderProbeId), kFetchSize);
    const BoundedFetchLimits limits{options_.connectTimeout, options_.receiveTimeout, kMaxImageBytes};
    const QByteArray userAgent = AppConstants::userAgent().toUtf8();
    const auto fetched = co_await boundedGet(*network_, url, userAgent, limits);
    std::optional<QByteArray> digest;
    // A server that did not answer is asked again next time.
    const bool answered = !fetched.error && fetched.status != 0;
    if (answered && fetched.status >= 200 && fetched.status <= 299 && !fetched.tooLarge
        && artworkExtensionForBytes(fetched.body)) {
        digest = QCryptographicHash::hash(fetched.body, QCryptographicHash::Sha256).toHex();
    }
    if (self) {
        if (options_.reportNetworkUsage && !fetched.body.isEmpty()) {
            options_.reportNetworkUsage(fetched.body.size(), NetworkUsageCategory::coverArt, QStringLiteral("permanentArtwork"));
        }
        if (answered) {
            placeholders_.insert(server, digest);
        }
        placeholderProbes_.remove(server);
    }
    probe.complete(digest);
    co_return digest;
}

QCoro::Task<bool> PermanentArtworkStore::storeBytes(QString coverArtId, QByteArray bytes)
{
    if (bytes.size() > kMaxImageBytes) {
        co_return false;
    }
    const auto extension = artworkExtensionForBytes(bytes);
    if (!extension) {
        co_return false;
    }
    const QString key = sanitizeArtworkId(coverArtId);
    const QString dir = directory();
    const QString finalPath = dir + QLatin1Char('/') + key + *extension;
    verifiedPresent_.remove(key);
    QPointer<PermanentArtworkStore> self(this);
    // The write and its fsync run on a pool thread; runExclusive keeps one
    // run per key, so two writes of one file never overlap.
    auto write = [dir, finalPath, bytes] { return writeArtworkFile(dir, finalPath, bytes); };
    const std::optional<QString> failure = co_await onWorker(std::move(write));
    if (failure) {
        AppLogger::warning(QStringLiteral("PermanentArtworkStore: cover %1 not stored: %2").arg(coverArtId, *failure));
        co_return false;
    }
    if (!self) {
        co_return false;
    }
    if (!index_) {
        index_ = QHash<QString, QString>();
    }
    index_->insert(key, finalPath);
    co_return true;
}

QCoro::Task<bool> PermanentArtworkStore::storeImageBytes(QString coverArtId, QByteArray bytes)
{
    if (coverArtId.trimmed().isEmpty() || bytes.size() > kMaxImageBytes) {
        co_return false;
    }
    const QString key = sanitizeArtworkId(coverArtId);
    if (const auto running = inFlight_.constFind(key); running != inFlight_.constEnd()) {
        const Completer<ArtworkEnsureResult> shared = *running;
        co_await shared.wait();
    }
    std::function<QCoro::Task<ArtworkEnsureResult>()> job = [this, coverArtId, bytes]() {
        return storeUnlessPresent(coverArtId, bytes);
    };
    const auto result = co_await runExclusive(key, std::move(job));
    co_return result == ArtworkEnsureResult::stored || result == ArtworkEnsureResult::alreadyPresent;
}

QCoro::Task<ArtworkEnsureResult> PermanentArtworkStore::storeUnlessPresent(QString coverArtId, QByteArray bytes)
{
    const auto present = fileForNow(coverArtId);
    if (present) {
        co_return ArtworkEnsureResult::alreadyPresent;
    }
    const bool stored = co_await storeBytes(coverArtId, bytes);
    co_return stored ? ArtworkEnsureResult::stored : ArtworkEnsureResult::failed;
}

QCoro::Task<bool> PermanentArtworkStore::hasArtwork(QString coverArtId)
{
    const QString key = sanitizeArtworkId(coverArtId);
    if (!key.isEmpty() && verifiedPresent_.contains(key)) {
        co_return true;
    }
    const auto present = fileForNow(coverArtId);
    if (!present) {
        co_return false;
    }
    verifiedPresent_.insert(key);
    co_return true;
}

void PermanentArtworkStore::dropKeys(const std::function<bool(const QString&)>& drop)
{
    const QHash<QString, QString> snapshot = ensureIndexLoaded();
    for (auto it = snapshot.constBegin(); it != snapshot.constEnd(); ++it) {
        if (!drop(it.key()) || inFlight_.contains(it.key())) {
            continue;
        }
        deleteIfExists(it.value());
        index_->remove(it.key());
        verifiedPresent_.remove(it.key());
    }
}

QCoro::Task<void> PermanentArtworkStore::removeArtwork(QStringList coverArtIds)
{
    QSet<QString> keys;
    for (const QString& id : coverArtIds) {
        keys.insert(sanitizeArtworkId(id));
    }
    dropKeys([&keys](const QString& key) { return keys.contains(key); });
    co_return;
}

QCoro::Task<void> PermanentArtworkStore::retainOnly(QSet<QString> coverArtIds)
{
    QSet<QString> keep;
    for (const QString& id : coverArtIds) {
        keep.insert(sanitizeArtworkId(id));
    }
    dropKeys([&keep](const QString& key) { return !keep.contains(key); });
    co_return;
}

} // namespace tarlo

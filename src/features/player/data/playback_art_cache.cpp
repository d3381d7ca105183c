/*
 * Finds a local image file for a cover id and remembers its path, so repeated requests cost one
 * lookup. A request goes through the remembered paths, then a fetch already running for the same
 * id, then a new fetch, which tries the disk cache, the permanent artwork and the HTTP service in
 * that order. File names are a keyed hash of the id; the 32-byte key is kept in a file, created on
 * first need and held in memory per directory. Images are written to a part file and renamed, so a
 * reader never sees half an image under the final name. Failures end as an empty path, not as an
 * exception to the caller.
 */
#include "features/player/data/playback_art_cache.h"

#include "common/app_logger.h"
#include "common/application_support.h"
#include "common/credential_redaction.h"
#include "common/detached_task.h"
#include "common/error_description.h"
#include "common/private_cache_directory.h"
#include "common/uncaught_error_report.h"
#include "features/cover_art/data/cover_art_http_file_service.h"
#include "utils/image_signatures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageAuthenticationCode>
#include <QPointer>
#include <QRandomGenerator>
#include <QThreadPool>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarlo {

namespace {

constexpr int kKeyBytes = 32;

// Empty before the first load, holding pending while a load runs, and holding key once it
// succeeded. A failed load returns the slot to empty.
struct KeySlot {
    std::optional<QByteArray> key;
    std::optional<Completer<QByteArray>> pending;
};

// Process-wide, by key directory; touched only on the UI thread.
QHash<QString, KeySlot>& keySlots()
{
    static QHash<QString, KeySlot> keys;
    return keys;
}

[[noreturn]] void throwErrno(const QString& what)
{
    throw std::runtime_error((what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno))).toStdString());
}

// Runs on a pool thread: the lock may wait for another process.
QByteArray readOrCreateKey(const QString& directory)
{
    if (!QDir().mkpath(directory)) {
        throw std::runtime_error("the artwork key directory could not be created");
    }
    const QByteArray path = QFile::encodeName(QDir(directory).filePath(QString::fromLatin1(kArtworkKeyFileName)));
    // O_NOFOLLOW makes the open fail when the last path component is a symbolic link. O_APPEND
    // places each write at the end of the file, which is offset 0 after the truncation below.
    const int fd = ::open(path.constData(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        throwErrno(QStringLiteral("open artwork key"));
    }
    // Closing the descriptor also drops the lock, on the normal return and on each throw below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    if (::flock(fd, LOCK_EX) != 0) {
        throwErrno(QStringLiteral("lock artwork key"));
    }
    // The size must be read after the lock is held. Two processes starting together then agree:
    // the first sees 0 bytes and writes a key, the second waits, sees 32 bytes and reads that same
    // key.
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        throwErrno(QStringLiteral("stat artwork key"));
    }
    if (st.st_uid != ::geteuid() || !S_ISREG(st.st_mode)) {
        throw std::runtime_error("the artwork key file is not ours");
    }
    // A key others can read would let them predict the cache names.
    if ((st.st_mode & 0777) != 0600) {
        ::fchmod(fd, 0600);
    }
    QByteArray key(kKeyBytes, '\0');
    // A file of another size, such as a new one with 0 bytes or one cut off at 20, is not used as
    // a key and gets replaced. A new key changes the cache file names, so images stored under the
    // old key are no longer found.
    if (st.st_size == kKeyBytes) {
        if (::pread(fd, key.data(), kKeyBytes, 0) == kKeyBytes) {
            return key;
        }
        throwErrno(QStringLiteral("read artwork key"));
    }
    // Fills the key as 32-bit words: 32 bytes are 8 words.
    QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(key.data()),
                                         reinterpret_cast<quint32*>(key.data() + kKeyBytes));
    if (::ftruncate(fd, 0) != 0 || ::write(fd, key.constData(), kKeyBytes) != kKeyBytes || ::fsync(fd) != 0) {
        throwErrno(QStringLiteral("write artwork key"));
    }
    return key;
}

QCoro::Task<QByteArray> loadKeyOnPool(QString directory)
{
    Completer<QByteArray> done;
    // The lambda holds its own copies of the completer and the directory. Exceptions are handed
    // over through the completer, because they must not leave a pool task.
    QThreadPool::globalInstance()->start([done, directory] {
        try {
            done.complete(readOrCreateKey(directory));
        } catch (...) {
            done.completeError(std::current_exception());
        }
    });
    co_return co_await done.wait();
}

bool removeIfPresent(const QString& path) { return !QFileInfo::exists(path) || QFile::remove(path); }

// Writes the bytes to `part`, then moves it over `target` in one step.
bool writeThenRename(const QString& part, const QString& target, const QByteArray& bytes)
{
    removeIfPresent(part);
    QFile file(part);
    // NewOnly: never through a link someone left under the part name.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        return false;
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // QFile buffers writes, so a full disk may show only at the flush; both results count.
    const bool written = file.write(bytes) == bytes.size() && file.flush();
    file.close();
    // std::rename replaces an existing target, while QFile::rename refuses to. The caller puts the
    // part file beside the target, so the move stays within one directory.
    if (!written || std::rename(QFile::encodeName(part).constData(), QFile::encodeName(target).constData()) != 0) {
        QFile::remove(part);
        return false;
    }
    return true;
}

} // namespace

// Returns the key from memory, joins a load in progress or starts one. Concurrent callers for one
// directory share a single read of the file.
QCoro::Task<QByteArray> loadArtworkKey(QString directory)
{
    // value() returns a copy and adds no slot for an unknown directory.
    if (const auto known = keySlots().value(directory).key) {
        const QByteArray key = *known;
        co_return key;
    }
    if (!keySlots()[directory].pending) {
        Completer<QByteArray> pending;
        keySlots()[directory].pending = pending;
        // The lambda captures nothing on purpose: the coroutine outlives the closure object, while
        // its parameters are copied into the coroutine's own frame.
        auto load = [](QString dir, Completer<QByteArray> out) -> QCoro::Task<void> {
            try {
                const QByteArray key = co_await loadKeyOnPool(dir);
                // The slot is updated before the waiters are completed, so code they run next
                // already finds the key.
                keySlots()[dir].key = key;
                keySlots()[dir].pending.reset();
                out.complete(key);
            } catch (...) {
                // Forgotten, so the next caller tries again.
                keySlots()[dir].pending.reset();
                out.completeError(std::current_exception());
            }
        };
        launchDetached(load(directory, pending), QStringLiteral("PlaybackArtCache key load"));
    }
    const auto pending = *keySlots()[directory].pending;
    co_return co_await pending.wait();
}

// Gives the HMAC-SHA256 of the id as 64 lowercase hex digits. Ids with slashes or other special
// characters therefore still give a plain file name. A key that is not 32 bytes long throws.
QString artworkFileKey(const QByteArray& key, const QString& coverArtId)
{
    if (key.size() != kKeyBytes) {
        throw std::logic_error("Artwork key is not initialized.");
    }
    return QString::fromLatin1(
        QMessageAuthenticationCode::hash(coverArtId.toUtf8(), key, QCryptographicHash::Sha256).toHex());
}

QString playbackArtFileName(const QByteArray& key, const QString& coverArtId)
{
    // The name has a fixed length of 13 + 64 + 4 = 81 characters. It ends in .jpg whatever the
    // image format is, so the format has to be told from the content.
    return QStringLiteral("tarlo_art_v2_") + artworkFileKey(key, coverArtId) + QStringLiteral(".jpg");
}

bool artCacheFileNeedsUpdate(const PlaybackQueueItem& item, const std::optional<QString>& previousPath)
{
    const QVariant present = item.extras.value(QStringLiteral("artCacheFile"));
    // A missing entry gives an invalid variant, which fails this test just as a value of another
    // type does.
    if (present.typeId() != QMetaType::QString) {
        return true;
    }
    const QString path = present.toString();
    // A path equal to the previous one asks for an update even when its file is a good image.
    // Without a previous path only the image signature decides.
    return (previousPath && path == *previousPath) || !hasImageSignature(path);
}

PlaybackArtCache::PlaybackArtCache(PlaybackArtCacheOptions options, QObject* parent)
    : QObject(parent)
    , options_(std::move(options))
{
    // fetch calls both directory functions without testing them, so empty ones are filled in here.
    if (!options_.cacheDirectory) {
        options_.cacheDirectory = [] { return privateCacheDirectory(); };
    }
    if (!options_.keyDirectory) {
        options_.keyDirectory = [] { return applicationSupportDirectory(); };
    }
}

PlaybackArtCache::~PlaybackArtCache() = default;

void PlaybackArtCache::dispose()
{
    // Open requests are not cut off; they end at their next policy check.
    disposed_ = true;
    if (options_.fileService) {
        options_.fileService->close(false);
    }
}

// Gives the path of the cover's file, or nothing when none could be obtained. A remembered path is
// still answered after dispose; joining or starting a fetch is not.
QCoro::Task<std::optional<QString>> PlaybackArtCache::resolve(QString coverArtId, QUrl artworkUri)
{
    const auto known = resolved_.constFind(coverArtId);
    if (known != resolved_.constEnd()) {
        // The file may have been deleted since it was remembered; the entry is then dropped and
        // the cover fetched again.
        if (QFileInfo::exists(*known)) {
            co_return *known;
        }
        resolved_.remove(coverArtId);
    }
    if (disposed_) {
        co_return std::nullopt;
    }
    auto running = inFlight_.constFind(coverArtId);
    if (running != inFlight_.constEnd()) {
        // Copied out of the map, because runFetch removes the entry while this caller still waits.
        // The running fetch keeps its own address; the one passed here is not used.
        const auto pending = *running;
        co_return co_await pending.wait();
    }
    // Taken before the fetch starts: it may end before it first waits.
    Completer<std::optional<QString>> result;
    // The entry must be in the map before the launch. A fetch that ended at once would otherwise
    // remove nothing, and the entry added afterwards would stay.
    inFlight_.insert(coverArtId, result);
    launchDetached(runFetch(coverArtId, artworkUri, result), QStringLiteral("PlaybackArtCache fetch"));
    co_return co_await result.wait();
}

// Wraps fetch so that the result is completed on success and failure alike, even when the cache
// object was destroyed meanwhile; otherwise the waiters would hang.
QCoro::Task<void> PlaybackArtCache::runFetch(QString coverArtId, QUrl artworkUri,
                                             Completer<std::optional<QString>> result)
{
    const QPointer<PlaybackArtCache> self(this);
    std::optional<QString> path;
    try {
        path = co_await fetch(coverArtId, artworkUri);
    } catch (...) {
        // Transport texts carry the signed address.
        AppLogger::warning(QStringLiteral("PlaybackArtCache: failed to fetch art for ") + coverArtId
                           + QStringLiteral(": ") + redactCredentials(errorTextWithStackTrace(std::current_exception())));
    }
    if (self) {
        inFlight_.remove(coverArtId);
        // Only successes are remembered, so a later request for a failed cover tries again.
        if (path) {
            resolved_.insert(coverArtId, *path);
        }
    }
    result.complete(path);
}

// Returns the path of a usable file, or nothing when there is no art; real failures are thrown and
// logged by runFetch. The cache can be destroyed during each wait, so self is tested before
// members are used again.
QCoro::Task<std::optional<QString>> PlaybackArtCache::fetch(QString coverArtId, QUrl artworkUri)
{
    const QPointer<PlaybackArtCache> self(this);
    const QByteArray key = co_await loadArtworkKey(options_.keyDirectory());
    if (!self) {
        co_return std::nullopt;
    }
    const QString path = QDir(options_.cacheDirectory()).filePath(playbackArtFileName(key, coverArtId));
    const QString part = path + QStringLiteral(".part");
    const QFileInfo existing(path);
    if (existing.exists()) {
        // A link, a directory, an empty file or one that is no image does not count as a hit; it
        // is removed and the cover is obtained anew.
        if (existing.isFile() && !existing.isSymLink() && existing.size() > 0 && isImageFile(path)) {
            AppLogger::debug(QStringLiteral("PlaybackArtCache: art for ") + coverArtId + QStringLiteral(" → ") + path
                             + QStringLiteral(" (disk cache)"));
            co_return path;
        }
        QFile::remove(path);
    }

    if (options_.permanentArtwork) {
        const auto stored = co_await options_.permanentArtwork(coverArtId);
        if (!self) {
            co_return std::nullopt;
        }
        if (stored) {
            QFile source(*stored);
            QByteArray bytes;
            if (source.open(QIODevice::ReadOnly)) {
                // Reading one byte more than the limit reveals an oversized file without loading
                // all of it: a result of limit + 1 bytes fails the size test below.
                bytes = source.read(kPlaybackArtMaxBytes + 1);
            }
            if (!bytes.isEmpty() && bytes.size() <= kPlaybackArtMaxBytes && isImageSignature(bytes.left(32))
                && writeThenRename(part, path, bytes)) {
                AppLogger::debug(QStringLiteral("PlaybackArtCache: art for ") + coverArtId + QStringLiteral(" → ")
                                 + path + QStringLiteral(" (download artwork)"));
                co_return path;
            }
            AppLogger::warning(QStringLiteral("PlaybackArtCache: download artwork copy failed: ")
                               + (source.error() != QFileDevice::NoError ? source.errorString()
                                                                          : QStringLiteral("not a usable image")));
            // No return here: a failed copy falls through to the HTTP service.
            removeIfPresent(part);
        }
    }

    // Held here too: the service must outlive this fetch even if the
    // cache lets go of it.
    const std::shared_ptr<CoverArtHttpFileService> service = options_.fileService;
    if (!service) {
        co_return std::nullopt;
    }
    std::unique_ptr<CoverArtHttpFileServiceResponse> response;
    try {
        response = co_await service->fetch(artworkUri.toString(QUrl::FullyEncoded), {});
    } catch (const CoverArtFetchException& e) {
        // A refused or missing cover (401, 403, 404, 410): the service has
        // drained its body; like any answer but 200 it is no art, and no
        // fault of the cache's.
        if (e.statusCode() == 200 || e.statusCode() == 202) {
            throw;
        }
    }
    if (!self || !response) {
        co_return std::nullopt;
    }
    if (response->status() != 200) {
        response->discard();
        co_return std::nullopt;
    }
    // Only bytes that start like an image, within the byte limit; an error
    // document fails here and names no file.
    QByteArray body;
    try {
        body = co_await response->readImage();
    } catch (const CoverArtInvalidResponseException& e) {
        // An empty body is let through and reported below as zero bytes; other invalid bodies are
        // thrown on.
        if (e.reason() != CoverArtInvalidResponseException::emptyBodyReason()) {
            throw;
        }
    }
    if (!self) {
        co_return std::nullopt;
    }
    if (body.isEmpty()) {
        AppLogger::warning(QStringLiteral("PlaybackArtCache: zero bytes written for ") + coverArtId);
        co_return std::nullopt;
    }
    if (!writeThenRename(part, path, body)) {
        throw std::runtime_error("the art file could not be written");
    }
    AppLogger::debug(QStringLiteral("PlaybackArtCache: art for ") + coverArtId + QStringLiteral(" → ") + path
                     + QStringLiteral(" (") + QString::number(body.size()) + QStringLiteral(" bytes)"));
    co_return path;
}

} // namespace tarlo

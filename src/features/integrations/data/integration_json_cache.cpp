/*
 * Keeps answers of outside services as JSON files under the support directory, with lookups on the
 * caller's thread and changes to the files on a single worker thread. write() and clear() first
 * note their work in the maps guarded by pendingMutex_ and then queue a job; read() consults those
 * maps before the disk, so a caller sees its own latest write or clear at once. The first call
 * that needs a path also queues a clean-up of old files, which therefore runs ahead of the first
 * write. One sequence counter numbers writes and clears, and a finished job removes only the note
 * that carries its own number.
 */
#include "features/integrations/data/integration_json_cache.h"

#include "common/app_logger.h"
#include "common/application_support.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstdio>
#include <stdexcept>
#include <unistd.h>

namespace tarlo {

namespace {

const QString kCacheDirectoryName = QStringLiteral("integration_cache");

// Raised for an unusable root, an oversized entry or a failed file step. read, write, clear, sweep
// and writeFile catch it; directoryFor and fileFor let it through.
struct CacheFailure : std::runtime_error {
    explicit CacheFailure(const QString& text)
        : std::runtime_error(text.toStdString())
    {
    }
};

// Stored in UTC so that a later change of the local time zone does not move an expiry.
QString isoUtc(const QDateTime& at)
{
    return at.toUTC().toString(Qt::ISODateWithMs);
}

// The entry's text, or none when it is missing, too large or unreadable.
std::optional<QByteArray> readCapped(const QString& path)
{
    // A file that cannot be opened is an ordinary miss and gives none, while an oversized one
    // throws, so read() logs the second case and stays quiet about the first.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    if (file.size() > IntegrationJsonCache::kMaxEntryBytes) {
        throw CacheFailure(QStringLiteral("entry larger than %1 bytes").arg(IntegrationJsonCache::kMaxEntryBytes));
    }
    // Reads one byte past the cap: a file that grew after the size check above yields more than
    // kMaxEntryBytes and is refused, not cut off.
    QByteArray bytes = file.read(IntegrationJsonCache::kMaxEntryBytes + 1);
    if (bytes.size() > IntegrationJsonCache::kMaxEntryBytes) {
        throw CacheFailure(QStringLiteral("entry larger than %1 bytes").arg(IntegrationJsonCache::kMaxEntryBytes));
    }
    return bytes;
}

// Gives the entry's expiry, but only if storedAt is a valid time as well. A missing or non-string
// field becomes an empty text, which does not parse as a date, so the entry counts as damaged.
std::optional<QDateTime> expiryOf(const OrderedJson& entry)
{
    const auto text = [&entry](const char* name) {
        const auto found = entry.find(name);
        return found != entry.end() && found->is_string() ? qStringOf(*found) : QString();
    };
    const QDateTime storedAt = QDateTime::fromString(text("storedAt"), Qt::ISODateWithMs);
    const QDateTime expiresAt = QDateTime::fromString(text("expiresAt"), Qt::ISODateWithMs);
    if (!storedAt.isValid() || !expiresAt.isValid()) {
        return std::nullopt;
    }
    return expiresAt;
}

} // namespace

IntegrationJsonCache::IntegrationJsonCache(RootFunction root, Clock clock, LogSink debug)
    : root_(root ? std::move(root) : RootFunction(applicationSupportDirectory))
    , clock_(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); }))
    , debug_(debug ? std::move(debug) : LogSink([](const QString& line) { AppLogger::debug(line); }))
{
    // With one thread the jobs cannot overlap or overtake each other. The order of sweep, writes
    // and clears, and the unlocked writeCounter_, depend on it.
    fileWork_.setMaxThreadCount(1);
}

IntegrationJsonCache::~IntegrationJsonCache()
{
    fileWork_.waitForDone();
}

void IntegrationJsonCache::waitForFileWork()
{
    fileWork_.waitForDone();
}

// The first character must be a letter or digit and "/" is not accepted, so "..", ".hidden" and
// "a/b" fail. A namespace therefore stays exactly one directory below the cache directory.
bool IntegrationJsonCache::isValidNamespace(const QString& nameSpace)
{
    static const QRegularExpression pattern(QStringLiteral("^[a-z0-9][a-z0-9._-]*$"));
    return pattern.match(nameSpace).hasMatch();
}

// Remembers the root after the first success and queues the start-up clean-up along the way,
// without waiting for it. preparedRoot_ is not covered by pendingMutex_, so calls that need a path
// belong on one thread.
QString IntegrationJsonCache::preparedRoot()
{
    if (preparedRoot_) {
        return *preparedRoot_;
    }
    const QString root = root_();
    if (root.isEmpty()) {
        // Not remembered: the next call asks again.
        throw CacheFailure(QStringLiteral("application support directory unknown"));
    }
    // The clock is read here and its value handed to the job, so clock_ is not called from the
    // worker thread.
    const QDateTime now = clock_();
    fileWork_.start([this, root, now] {
        if (!QFileInfo(root).isDir()) {
            return;
        }
        // Matches files lying directly in the root, not in the cache directory: "lastfm_top_",
        // sixteen lower-case hex digits and ".json". Other files and symbolic links in the root
        // are left alone.
        static const QRegularExpression legacy(QStringLiteral("^lastfm_top_[0-9a-f]{16}\\.json$"));
        QDir dir(root);
        const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
        for (const QFileInfo& entry : entries) {
            if (entry.isSymLink() || !entry.isFile() || !legacy.match(entry.fileName()).hasMatch()) {
                continue;
            }
            if (!QFile::remove(entry.filePath())) {
                debug_(QStringLiteral("IntegrationJsonCache: legacy entry cleanup failed: cannot delete %1")
                           .arg(entry.fileName()));
            }
        }
        sweep(QDir(root).filePath(kCacheDirectoryName), now);
    });
    preparedRoot_ = root;
    return root;
}

void IntegrationJsonCache::sweep(const QString& cacheDirectory, const QDateTime& now)
{
    // Expired entries and temporary files of writes that died are removed
    // once per start, a bounded number per namespace, so a cache that only
    // ever grows cannot fill the disk.
    const QFileInfoList namespaces = QDir(cacheDirectory).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Links and directories whose names could not be namespaces are passed over, so the sweep
    // deletes nothing outside the cache's own directories.
    for (const QFileInfo& nameSpace : namespaces) {
        if (nameSpace.isSymLink() || !isValidNamespace(nameSpace.fileName())) {
            continue;
        }
        QDirIterator files(nameSpace.filePath(), QDir::Files | QDir::Hidden | QDir::System);
        int looked = 0;
        while (files.hasNext() && looked < kSweepLimitPerNamespace) {
            const QFileInfo file(files.next());
            // Counts every file looked at, not only the deleted ones, so a namespace full of valid
            // entries also stops at the limit.
            ++looked;
            if (file.isSymLink()) {
                continue;
            }
            bool remove = false;
            if (file.fileName().endsWith(QLatin1String(".tmp"))) {
                // With a limit of 60 minutes, a temporary file 3599 seconds old stays and one 3600
                // seconds old goes.
                remove = file.lastModified().secsTo(now) >= std::chrono::seconds(kStaleTemporaryAge).count();
            } else if (file.fileName().endsWith(QLatin1String(".json"))) {
                try {
                    const auto bytes = readCapped(file.filePath());
                    const auto parsed = bytes ? tryParseOrderedJson(QString::fromUtf8(*bytes)) : std::nullopt;
                    const auto expiry = parsed && parsed->is_object() ? expiryOf(*parsed) : std::nullopt;
                    // An entry goes when it cannot be read or parsed, has no valid dates, or has
                    // expired. One whose expiry equals now is removed, the same boundary at which
                    // read() reports a miss.
                    remove = !expiry || !(now < *expiry);
                } catch (const CacheFailure&) {
                    remove = true;
                }
            }
            if (remove && !QFile::remove(file.filePath())) {
                debug_(QStringLiteral("IntegrationJsonCache: sweep failed in %1: cannot delete %2")
                           .arg(nameSpace.fileName(), file.fileName()));
            }
        }
    }
}

QString IntegrationJsonCache::directoryFor(const QString& nameSpace)
{
    if (!isValidNamespace(nameSpace)) {
        throw std::invalid_argument("namespace");
    }
    return QDir(preparedRoot()).filePath(kCacheDirectoryName + QLatin1Char('/') + nameSpace);
}

// Hashing turns a key of any length or alphabet into a fixed file name. Only 24 hex digits (96
// bits) of the digest are kept, so the full key is stored in the entry and compared by read().
QString IntegrationJsonCache::fileFor(const QString& nameSpace, const QString& key)
{
    const QByteArray digest = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QDir(directoryFor(nameSpace)).filePath(QString::fromLatin1(digest.left(24)) + QStringLiteral(".json"));
}

std::optional<IntegrationCacheHit> IntegrationJsonCache::read(const QString& nameSpace, const QString& key)
{
    try {
        const QString path = fileFor(nameSpace, key);
        std::optional<QByteArray> bytes;
        {
            std::lock_guard lock(pendingMutex_);
            // The queued text is looked up before the pending clear because clear() drops the
            // notes of earlier writes: a note still found here was made after that clear and is
            // the newest value.
            if (const auto queued = pending_.constFind(path); queued != pending_.constEnd()) {
                if (queued->text.size() > kMaxEntryBytes) {
                    throw CacheFailure(QStringLiteral("entry larger than %1 bytes").arg(kMaxEntryBytes));
                }
                bytes = queued->text;
            } else if (pendingClears_.contains(QFileInfo(path).path())) {
                // The old file may still be on disk until the queued removal runs, so it must not
                // be read.
                return std::nullopt;
            }
        }
        if (!bytes) {
            bytes = readCapped(path);
        }
        if (!bytes) {
            return std::nullopt;
        }
        const auto entry = tryParseOrderedJson(QString::fromUtf8(*bytes));
        if (!entry || !entry->is_object()) {
            return std::nullopt;
        }
        const auto storedKey = entry->find("key");
        // Two keys could share a shortened digest; an entry stored under another key is a miss.
        if (storedKey == entry->end() || !storedKey->is_string() || qStringOf(*storedKey) != key) {
            return std::nullopt;
        }
        const auto expiresAt = expiryOf(*entry);
        if (!expiresAt || !(clock_() < *expiresAt)) {
            return std::nullopt;
        }
        const auto value = entry->find("value");
        // An entry without a "value" field still counts as a hit and carries JSON null.
        return IntegrationCacheHit{value == entry->end() ? OrderedJson(nullptr) : *value};
    } catch (const std::exception& error) {
        debug_(QStringLiteral("IntegrationJsonCache: read failed in %1: %2").arg(nameSpace, QString::fromUtf8(error.what())));
        return std::nullopt;
    }
}

void IntegrationJsonCache::write(const QString& nameSpace, const QString& key, const OrderedJson& value,
                                 std::chrono::milliseconds lifetime)
{
    try {
        const QString path = fileFor(nameSpace, key);
        const QDateTime now = clock_();
        OrderedJson entry = OrderedJson::object();
        entry["key"] = jsonString(key);
        entry["storedAt"] = jsonString(isoUtc(now));
        entry["expiresAt"] = jsonString(isoUtc(now.addMSecs(lifetime.count())));
        entry["value"] = value;
        QByteArray text = QByteArray::fromStdString(dumpOrderedJsonUtf8(entry));
        quint64 sequence = 0;
        {
            std::lock_guard lock(pendingMutex_);
            sequence = ++nextSequence_;
            // Noted before the job is queued. If the job could finish first, it would find no note
            // to remove, and one inserted afterwards would stay in memory and keep answering for
            // the disk.
            pending_.insert(path, Pending{sequence, text});
        }
        fileWork_.start([this, path, nameSpace, text = std::move(text), sequence] {
            writeFile(path, nameSpace, text, sequence);
        });
    } catch (const std::exception& error) {
        debug_(QStringLiteral("IntegrationJsonCache: write failed in %1: %2").arg(nameSpace, QString::fromUtf8(error.what())));
    }
}

void IntegrationJsonCache::writeFile(const QString& path, const QString& nameSpace, const QByteArray& text,
                                     quint64 sequence)
{
    try {
        const QString directory = QFileInfo(path).path();
        if (!QDir().mkpath(directory)) {
            throw CacheFailure(QStringLiteral("cannot create the namespace directory"));
        }
        // Applies to the parent of the namespace directory, the cache directory itself, which
        // closes all namespaces to other users at once.
        QFile::setPermissions(QFileInfo(directory).path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                               QFileDevice::ExeOwner);
        // Placed beside the entry so that the rename stays within one file system. The process id
        // and counter keep names apart, and the ".tmp" ending lets sweep() find leftovers.
        const QString temporary = path + QStringLiteral(".%1_%2.tmp").arg(QCoreApplication::applicationPid()).arg(writeCounter_++);
        QFile file(temporary);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            throw CacheFailure(file.errorString());
        }
        // The data is forced to disk before the rename, so that after a crash the entry's name
        // does not stand for contents that were never written.
        if (file.write(text) != text.size() || !file.flush() || ::fsync(file.handle()) != 0) {
            file.close();
            QFile::remove(temporary);
            throw CacheFailure(QStringLiteral("cannot write the entry"));
        }
        file.close();
        // rename(2) replaces the entry in one step: readers see the old or the new one.
        if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) != 0) {
            QFile::remove(temporary);
            throw CacheFailure(QStringLiteral("cannot move the entry into place"));
        }
    } catch (const std::exception& error) {
        debug_(QStringLiteral("IntegrationJsonCache: write failed in %1: %2").arg(nameSpace, QString::fromUtf8(error.what())));
    }
    // Landed or failed, the disk now answers for it, unless a later write
    // of the same file is queued.
    std::lock_guard lock(pendingMutex_);
    // If writes 5 and 6 go to the same file, the end of 5 finds 6 in the map and leaves it; the
    // end of 6 removes it.
    if (const auto queued = pending_.constFind(path); queued != pending_.constEnd() && queued->sequence == sequence) {
        pending_.erase(queued);
    }
}

void IntegrationJsonCache::clear(const QString& nameSpace)
{
    try {
        const QString directory = directoryFor(nameSpace);
        quint64 sequence = 0;
        {
            // Queued writes of the namespace land before the removal does.
            std::lock_guard lock(pendingMutex_);
            sequence = ++nextSequence_;
            const QString prefix = directory + QLatin1Char('/');
            for (auto it = pending_.begin(); it != pending_.end();) {
                // Drops only the notes, not the jobs: an earlier write still reaches the disk and
                // is then deleted by the removal queued below.
                it = it.key().startsWith(prefix) ? pending_.erase(it) : std::next(it);
            }
            pendingClears_.insert(directory, sequence);
        }
        fileWork_.start([this, directory, nameSpace, sequence] {
            QDir dir(directory);
            if (dir.exists() && !QFileInfo(directory).isSymLink() && !dir.removeRecursively()) {
                debug_(QStringLiteral("IntegrationJsonCache: clear failed in %1: cannot remove the namespace directory")
                           .arg(nameSpace));
            }
            std::lock_guard lock(pendingMutex_);
            // A second clear of the same namespace replaces the number, so the first job leaves
            // the mark for the second to remove.
            if (pendingClears_.value(directory) == sequence) {
                pendingClears_.remove(directory);
            }
        });
    } catch (const std::exception& error) {
        debug_(QStringLiteral("IntegrationJsonCache: clear failed in %1: %2").arg(nameSpace, QString::fromUtf8(error.what())));
    }
}

} // namespace tarlo

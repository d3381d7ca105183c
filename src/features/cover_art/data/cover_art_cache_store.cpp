/*
 * Keeps the entries of an image cache in memory, bounded by a least-recently-used map, with a JSON
 * index and one file per image on disk. open() loads the index on a worker and sweeps the image
 * folder; it belongs before put(), since the sweep deletes files the loaded index does not name.
 * put() writes the image first and records the entry afterwards. Changes to the entries go through
 * scheduleSave(), which gathers them into one flush() of the index. A shared alive flag tells
 * coroutines and timers that resume late whether the store still exists.
 */
#include "features/cover_art/data/cover_art_cache_store.h"

#include "common/app_logger.h"
#include "common/error_description.h"
#include "common/on_worker.h"
#include "common/ordered_json.h"
#include "common/saved_file.h"
#include "utils/image_signatures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>
#include <QUuid>

namespace tarlo {

namespace {

// The size test has to come first, because sliced() requires the range to lie inside the view.
// Input that is too short just does not match: seven wanted bytes at offset 4 need at least 11.
bool startsWith(const QByteArray& bytes, QByteArrayView wanted, qsizetype at = 0)
{
    return bytes.size() >= at + wanted.size() && QByteArrayView(bytes).sliced(at, wanted.size()) == wanted;
}

// Only names this cache makes: 32 hex digits and an extension.
bool isOwnFileName(const QString& name)
{
    // The character set has no slash and allows a single dot before the extension, so a matching
    // name cannot point out of the folder it is joined to.
    static const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{32}\\.[a-z]{3,4}$"));
    return pattern.match(name).hasMatch();
}

bool isRegularFileInside(const QString& directory, const QString& name)
{
    // The name is judged before the disk is asked, so a path from a damaged index never becomes a
    // lookup.
    if (!isOwnFileName(name)) {
        return false;
    }
    const QFileInfo info(QDir(directory).filePath(name));
    // isFile() follows links, so a link to a regular file has to be ruled out separately.
    return !info.isSymLink() && info.isFile() && info.absolutePath() == QDir(directory).absolutePath();
}

// An invalid time becomes 0, which timeOf() reads back as the valid date 1 January 1970, not as an
// invalid one.
qint64 msOf(const QDateTime& time)
{
    return time.isValid() ? time.toMSecsSinceEpoch() : 0;
}

// A missing or non-integer value gives an invalid time. loadAndSweep() refuses the entry for that
// in "touched" but lets it pass in "validTill".
QDateTime timeOf(const OrderedJson& value)
{
    return value.is_number_integer() ? QDateTime::fromMSecsSinceEpoch(value.get<qint64>(), Qt::UTC) : QDateTime();
}

// A missing member and one of another type both read as empty, so a malformed entry is judged by
// the checks that follow and does not throw.
QString textOf(const OrderedJson& object, const char* key)
{
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? QString::fromStdString(found->get<std::string>()) : QString();
}

// What the worker hands back to open(). A dropped count above 0 means the index on disk still
// lists refused entries and has to be rewritten.
struct LoadedIndex {
    QList<CoverArtCacheEntry> entries; // least recently used first
    int dropped = 0;
};

// Reads, checks and sweeps on a pool thread: plain values in and out.
LoadedIndex loadAndSweep(const QString& indexPath, const QString& directory, const QDateTime& now,
                         std::chrono::seconds stalePeriod)
{
    LoadedIndex loaded;
    QFile file(indexPath);
    std::optional<OrderedJson> document;
    // An index that cannot be opened leaves the document unset, so nothing is kept and the sweep
    // below empties the image folder.
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray text = file.readAll();
        try {
            document = parseOrderedJsonUtf8(text.toStdString());
        } catch (const std::exception&) {
            // A damaged index counts as empty; its files become orphans.
        }
    }
    // With the default period of 2592000 seconds an entry last touched more than 30 days ago is
    // dropped; one touched exactly 30 days ago stays, as the comparison below includes the
    // boundary.
    const QDateTime staleBefore = now.addSecs(-qint64(stalePeriod.count()));
    QSet<QString> kept;
    if (document && document->is_object() && document->contains("entries") && (*document)["entries"].is_array()) {
        for (const OrderedJson& item : (*document)["entries"]) {
            if (!item.is_object()) {
                loaded.dropped += 1;
                continue;
            }
            CoverArtCacheEntry entry;
            entry.key = textOf(item, "key");
            entry.url = textOf(item, "url");
            entry.fileName = textOf(item, "file");
            entry.validTill = timeOf(item.value("validTill", OrderedJson()));
            entry.touched = timeOf(item.value("touched", OrderedJson()));
            const QString tag = textOf(item, "eTag");
            if (!tag.isEmpty()) {
                entry.eTag = tag;
            }
            // A missing or non-integer length counts as 0 and does not disqualify the entry.
            const OrderedJson length = item.value("length", OrderedJson(0));
            entry.length = length.is_number_integer() ? length.get<qint64>() : 0;
            // The file system is asked last, after the cheap checks. Of two entries naming one
            // file only the first stays; otherwise removing one would delete the image of the
            // other.
            const bool usable = !entry.key.isEmpty() && entry.touched.isValid() && entry.touched >= staleBefore
                                && !kept.contains(entry.fileName) && isRegularFileInside(directory, entry.fileName);
            if (!usable) {
                loaded.dropped += 1;
                continue;
            }
            kept.insert(entry.fileName);
            loaded.entries.append(entry);
        }
    }
    // Whatever no kept entry names goes, links included (never followed).
    const QFileInfoList present =
        QDir(directory).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // The image folder has to belong to this cache alone: any other file or subfolder in it is
    // deleted here, and so would the index be if it were kept in the same folder.
    for (const QFileInfo& info : present) {
        if (kept.contains(info.fileName()) && !info.isSymLink() && info.isFile()) {
            continue;
        }
        // isDir() is also true for a link to a folder, so the link test keeps removeRecursively()
        // away from the link's target.
        if (info.isDir() && !info.isSymLink()) {
            QDir(info.filePath()).removeRecursively();
        } else {
            QFile::remove(info.filePath());
        }
    }
    return loaded;
}

} // namespace

// The shared sniffer answers for the common formats. What it leaves is told apart here, and
// ".heic" is the fall-through: a further format accepted by isImageSignature() needs its own
// branch, or its files get that extension.
std::optional<QString> sniffedImageExtension(const QByteArray& bytes)
{
    if (const auto common = imageExtensionForBytes(bytes)) {
        return common;
    }
    if (!isImageSignature(bytes)) {
        return std::nullopt;
    }
    // The lengths are spelled out because these literals contain zero bytes, where a length
    // measured as a C string would stop.
    if (startsWith(bytes, QByteArrayView("\x00\x00\x01\x00", 4))) {
        return QStringLiteral(".ico");
    }
    if (startsWith(bytes, QByteArrayView("II*\x00", 4)) || startsWith(bytes, QByteArrayView("MM\x00*", 4))) {
        return QStringLiteral(".tiff");
    }
    // The first four bytes hold the size of the box, so its type starts at offset 4. Seven letters
    // match both "ftypavif" and "ftypavis".
    if (startsWith(bytes, QByteArrayView("ftypavi", 7), 4)) {
        return QStringLiteral(".avif");
    }
    return QStringLiteral(".heic");
}

// A limit of 0 or below stands for 999999. The callback ties a file's life to its entry: when the
// map drops one, the image is deleted and the index is due for a save. options_ is declared before
// entries_, so its limit can already be read here.
CoverArtCacheStore::CoverArtCacheStore(CoverArtCacheStoreOptions options)
    : options_(std::move(options))
    , entries_(options_.maxObjects > 0 ? options_.maxObjects : 999999,
               [this](CoverArtCacheEntry dropped) {
                   deleteFile(dropped.fileName);
                   scheduleSave();
               })
{
}

CoverArtCacheStore::~CoverArtCacheStore()
{
    *alive_ = false;
    // The timer set by scheduleSave() will find the flag cleared and do nothing, so a pending
    // change is written here, synchronously.
    flush();
}

QString CoverArtCacheStore::indexPath() const
{
    return QDir(options_.indexDirectory()).filePath(options_.name + QStringLiteral(".json"));
}

void CoverArtCacheStore::setMaxObjects(qint64 maxObjects)
{
    options_.maxObjects = maxObjects;
    entries_.setCapacity(maxObjects > 0 ? maxObjects : 999999);
}

QDateTime CoverArtCacheStore::now() const
{
    return options_.now ? options_.now() : QDateTime::currentDateTimeUtc();
}

// The first caller does the load, and callers arriving meanwhile wait for the same completer. A
// load that fails is logged and still leaves the store open, with no entries, so it is not tried
// again.
QCoro::Task<void> CoverArtCacheStore::open()
{
    if (opened_) {
        co_return;
    }
    if (opening_) {
        // A local copy, because opening_ is reset when the load ends and the store itself may be
        // gone by the time this resumes. Nothing after the wait touches a member.
        const Completer<Unit> running = *opening_;
        co_await running.wait();
        co_return;
    }
    // Before anything waits on it: the folder check may throw.
    const QString path = indexPath();
    const QString directory = options_.fileDirectory();
    const Completer<Unit> done;
    opening_ = done;
    const std::shared_ptr<bool> alive = alive_;
    const QDateTime at = now();
    const auto stale = options_.stalePeriod;
    LoadedIndex loaded;
    // Named first: g++ 12 frees the captures of a lambda temporary handed
    // to a coroutine twice.
    auto work = [path, directory, at, stale] { return loadAndSweep(path, directory, at, stale); };
    try {
        loaded = co_await onWorker(std::move(work));
    } catch (...) {
        AppLogger::warning(QStringLiteral("Cover art cache index could not be read: ")
                           + errorText(std::current_exception()));
    }
    // The store was destroyed during the load. The waiters are still released through the local
    // completer, and no member is touched.
    if (!*alive) {
        done.complete();
        co_return;
    }
    // The list runs from least to most recently used, so putting the entries in this order
    // restores their recency.
    for (const CoverArtCacheEntry& entry : loaded.entries) {
        entries_.put(entry.key, entry);
    }
    // Set before the waiters are released below, so a resumed caller finds isOpen() true.
    opened_ = true;
    opening_.reset();
    if (loaded.dropped > 0) {
        scheduleSave();
    }
    done.complete();
}

std::optional<CoverArtCacheEntry> CoverArtCacheStore::entry(const QString& key) const
{
    return entries_.peek(key);
}

// The disk is checked on each call, since the file can vanish after the load. An empty result
// leaves the entry itself in place.
std::optional<QString> CoverArtCacheStore::filePath(const CoverArtCacheEntry& entry) const
{
    const QString directory = options_.fileDirectory();
    if (!isRegularFileInside(directory, entry.fileName)) {
        return std::nullopt;
    }
    return QDir(directory).filePath(entry.fileName);
}

// An unknown key does nothing. The new time also has to reach the index, because the next load
// judges staleness by it.
void CoverArtCacheStore::touch(const QString& key)
{
    if (auto found = entries_.lookup(key)) {
        found->touched = now();
        entries_.put(key, *found);
        scheduleSave();
    }
}

// Renews an entry without touching its image. Without a new tag the stored one stays.
void CoverArtCacheStore::updateValidity(const QString& key, const QDateTime& validTill,
                                        const std::optional<QString>& eTag)
{
    if (auto found = entries_.lookup(key)) {
        found->validTill = validTill;
        if (eTag) {
            found->eTag = eTag;
        }
        found->touched = now();
        entries_.put(key, *found);
        scheduleSave();
    }
}

// The arguments are taken by value because the coroutine is suspended during the write. If the
// write throws, the previous entry and its file are still as they were, since both are changed
// only afterwards.
QCoro::Task<QString> CoverArtCacheStore::put(QString key, QString url, QByteArray bytes, QDateTime validTill,
                                             std::optional<QString> eTag)
{
    const std::optional<QString> extension = sniffedImageExtension(bytes);
    // Bytes of no known format are stored as ".img", which still passes isOwnFileName(). The fresh
    // name means a new image never overwrites the one the key had.
    const QString fileName =
        QUuid::createUuid().toString(QUuid::Id128) + extension.value_or(QStringLiteral(".img")).toLower();
    const QString directory = options_.fileDirectory();
    const QString path = QDir(directory).filePath(fileName);
    const std::shared_ptr<bool> alive = alive_;
    auto write = [path, bytes] {
        SavedFileOptions options;
        options.permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        saveFileReplacing(path, bytes, options);
        return true;
    };
    co_await onWorker(std::move(write));
    // No index will name this file any more, so it is removed; the returned path then leads to
    // nothing.
    if (!*alive) {
        QFile::remove(path);
        co_return path;
    }
    if (const auto previous = entries_.peek(key); previous && previous->fileName != fileName) {
        deleteFile(previous->fileName);
    }
    CoverArtCacheEntry entry;
    entry.key = key;
    entry.url = url;
    entry.fileName = fileName;
    entry.validTill = validTill;
    entry.touched = now();
    entry.eTag = eTag;
    entry.length = bytes.size();
    entries_.put(key, entry);
    scheduleSave();
    co_return path;
}

void CoverArtCacheStore::remove(const QString& key)
{
    // The entry is copied first, since its file name is needed after the entry has left the map.
    if (const auto found = entries_.peek(key)) {
        entries_.remove(key);
        deleteFile(found->fileName);
        scheduleSave();
    }
}

void CoverArtCacheStore::clear()
{
    for (const CoverArtCacheEntry& entry : entries_.values()) {
        deleteFile(entry.fileName);
    }
    entries_.clear();
    scheduleSave();
}

QList<CoverArtCacheEntry> CoverArtCacheStore::entries() const
{
    const auto values = entries_.values();
    return QList<CoverArtCacheEntry>(values.begin(), values.end());
}

void CoverArtCacheStore::deleteFile(const QString& fileName)
{
    // A name that is not ours is never handed to the file system.
    if (isOwnFileName(fileName)) {
        // The result is not looked at: a file that could not be deleted is swept at the next load,
        // when no entry names it.
        QFile::remove(QDir(options_.fileDirectory()).filePath(fileName));
    }
}

QByteArray CoverArtCacheStore::serializedIndex() const
{
    OrderedJson list = OrderedJson::array();
    // The order written here is the order loadAndSweep() reads as least recently used first.
    for (const CoverArtCacheEntry& entry : entries_.values()) {
        OrderedJson item = OrderedJson::object();
        item["key"] = entry.key.toStdString();
        item["url"] = entry.url.toStdString();
        item["file"] = entry.fileName.toStdString();
        item["validTill"] = msOf(entry.validTill);
        item["touched"] = msOf(entry.touched);
        if (entry.eTag) {
            item["eTag"] = entry.eTag->toStdString();
        }
        item["length"] = entry.length;
        list.push_back(std::move(item));
    }
    OrderedJson document = OrderedJson::object();
    document["version"] = 1;
    document["entries"] = std::move(list);
    return QByteArray::fromStdString(dumpOrderedJsonUtf8(document));
}

void CoverArtCacheStore::scheduleSave()
{
    if (savePending_) {
        return;
    }
    savePending_ = true;
    // One write for everything changed in this turn of the event loop.
    QTimer::singleShot(0, [alive = std::weak_ptr<bool>(alive_), this] {
        const auto live = alive.lock();
        // A suspended coroutine may still hold the flag after the store is gone, so a successful
        // lock is not enough: the value has to be true as well.
        if (live && *live) {
            flush();
        }
    });
}

void CoverArtCacheStore::flush()
{
    if (!savePending_) {
        return;
    }
    // Cleared before the write, so a failed write is not repeated by itself; the next change
    // schedules another.
    savePending_ = false;
    try {
        SavedFileOptions options;
        options.permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        saveFileReplacing(indexPath(), serializedIndex(), options);
    } catch (...) {
        AppLogger::warning(QStringLiteral("Cover art cache index could not be written: ")
                           + errorText(std::current_exception()));
    }
}

} // namespace tarlo

#pragma once

#include "common/completer.h"
#include "utils/bounded_lru_map.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tarlo {

// One cached image: credential-free key and address, and our own file name.
struct CoverArtCacheEntry {
    QString key;
    QString url;
    QString fileName;
    QDateTime validTill;
    QDateTime touched;
    std::optional<QString> eTag;
    qint64 length = 0;
    bool operator==(const CoverArtCacheEntry&) const = default;
};

// The extension a stored image gets from its first bytes (".jpg", ".png",
// ".gif", ".webp", ".bmp", ".ico", ".tiff", ".avif", ".heic"); none for
// bytes that are no image. What the server said the type was does not count.
std::optional<QString> sniffedImageExtension(const QByteArray& bytes);

struct CoverArtCacheStoreOptions {
    // "<name>.json" in `indexDirectory`; the images in `fileDirectory`.
    QString name;
    std::function<QString()> indexDirectory;
    std::function<QString()> fileDirectory;
    qint64 maxObjects = 999999;
    std::chrono::seconds stalePeriod{2592000};
    std::function<QDateTime()> now;
};

// The index and files of one image cache. The index is read once, off the
// UI thread; entries naming anything but one of our plain file names (a
// path, "..", a link) are dropped, files nobody names are deleted, entries
// unused for the stale period go. Writes of the index are coalesced and
// atomic, so a crash leaves the old or the new index, never half of one.
class CoverArtCacheStore {
public:
    explicit CoverArtCacheStore(CoverArtCacheStoreOptions options);
    ~CoverArtCacheStore();
    CoverArtCacheStore(const CoverArtCacheStore&) = delete;
    CoverArtCacheStore& operator=(const CoverArtCacheStore&) = delete;

    QString indexPath() const;
    void setMaxObjects(qint64 maxObjects);

    // Loads and sweeps the index the first time; later calls return at once.
    QCoro::Task<void> open();
    bool isOpen() const { return opened_; }

    // The entry without marking it used.
    std::optional<CoverArtCacheEntry> entry(const QString& key) const;
    // The entry's file when it is still a regular file inside the folder.
    std::optional<QString> filePath(const CoverArtCacheEntry& entry) const;
    // Marks the entry used now (most recent for the object limit).
    void touch(const QString& key);
    void updateValidity(const QString& key, const QDateTime& validTill, const std::optional<QString>& eTag);
    // Writes the bytes under a new name of ours (off the UI thread) and
    // records them; the least recently used entries beyond the limit go.
    QCoro::Task<QString> put(QString key, QString url, QByteArray bytes, QDateTime validTill,
                             std::optional<QString> eTag);
    void remove(const QString& key);
    void clear();
    QList<CoverArtCacheEntry> entries() const;

    // Writes the index now if a write is pending.
    void flush();
    // The index's text for the entries as they are.
    QByteArray serializedIndex() const;

private:
    QDateTime now() const;
    void scheduleSave();
    void deleteFile(const QString& fileName);

    CoverArtCacheStoreOptions options_;
    BoundedLruMap<QString, CoverArtCacheEntry> entries_;
    bool opened_ = false;
    std::optional<Completer<Unit>> opening_;
    bool savePending_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace tarlo

#pragma once

#include <QHash>
#include <QImage>
#include <QMutex>
#include <QString>

#include <list>
#include <optional>

namespace tarlo {

// The decoded covers the views show, bounded by their pixel bytes; the
// least recently shown go first. One image larger than the whole budget is
// not kept. An image kept under several keys (a warmed cover is kept under
// its request and its file) holds its pixels once and counts once. Shared by
// the UI thread and the decoding threads.
class DecodedImageCache {
public:
    explicit DecodedImageCache(qint64 maxBytes)
        : maxBytes_(maxBytes)
    {
    }

    std::optional<QImage> find(const QString& key)
    {
        QMutexLocker lock(&mutex_);
        const auto found = index_.find(key);
        if (found == index_.end()) {
            return std::nullopt;
        }
        entries_.splice(entries_.end(), entries_, found.value());
        return found.value()->image;
    }

    bool contains(const QString& key) const
    {
        QMutexLocker lock(&mutex_);
        return index_.contains(key);
    }

    // `source` groups the entries made from one file, so that they can be
    // dropped together.
    void put(const QString& key, const QString& source, const QImage& image)
    {
        QMutexLocker lock(&mutex_);
        removeLocked(key);
        const qint64 bytes = image.sizeInBytes();
        if (bytes > maxBytes_) {
            return;
        }
        entries_.push_back({key, source, image, bytes});
        index_.insert(key, std::prev(entries_.end()));
        if (keysOf_[image.cacheKey()]++ == 0) {
            bytes_ += bytes;
        }
        while (bytes_ > maxBytes_ && !entries_.empty()) {
            removeLocked(entries_.front().key);
        }
    }

    void removeSource(const QString& source)
    {
        QMutexLocker lock(&mutex_);
        for (auto it = entries_.begin(); it != entries_.end();) {
            const auto next = std::next(it);
            if (it->source == source) {
                removeLocked(it->key);
            }
            it = next;
        }
    }

    void clear()
    {
        QMutexLocker lock(&mutex_);
        entries_.clear();
        index_.clear();
        keysOf_.clear();
        bytes_ = 0;
    }

    qint64 bytes() const
    {
        QMutexLocker lock(&mutex_);
        return bytes_;
    }
    qint64 maxBytes() const { return maxBytes_; }
    qsizetype size() const
    {
        QMutexLocker lock(&mutex_);
        return index_.size();
    }

private:
    struct Entry {
        QString key;
        QString source;
        QImage image;
        qint64 bytes = 0;
    };

    void removeLocked(const QString& key)
    {
        const auto found = index_.find(key);
        if (found == index_.end()) {
            return;
        }
        const qint64 image = found.value()->image.cacheKey();
        if (--keysOf_[image] == 0) {
            keysOf_.remove(image);
            bytes_ -= found.value()->bytes;
        }
        entries_.erase(found.value());
        index_.erase(found);
    }

    const qint64 maxBytes_;
    mutable QMutex mutex_;
    std::list<Entry> entries_;
    QHash<QString, std::list<Entry>::iterator> index_;
    // How many keys hold each image (by its QImage::cacheKey).
    QHash<qint64, int> keysOf_;
    qint64 bytes_ = 0;
};

} // namespace tarlo

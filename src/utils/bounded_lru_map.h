#pragma once

#include <QHash>

#include <cstddef>
#include <functional>
#include <list>
#include <optional>
#include <utility>
#include <vector>

namespace tarlo {

// A map that keeps at most `capacity` entries and forgets the least recently
// used one first. Not shared between threads.
template <typename Key, typename Value>
class BoundedLruMap {
public:
    // Receives the value of each entry dropped for capacity (not for clear()
    // and not for a value replaced by put()).
    using EvictCallback = std::function<void(Value)>;

    explicit BoundedLruMap(qsizetype capacity, EvictCallback onEvict = {})
        : capacity_(capacity < 0 ? 0 : capacity)
        , onEvict_(std::move(onEvict))
    {
    }

    BoundedLruMap(const BoundedLruMap&) = delete;
    BoundedLruMap& operator=(const BoundedLruMap&) = delete;

    // Inserts or replaces; the entry becomes the most recent. With capacity 0
    // the new entry itself is dropped.
    void put(const Key& key, Value value)
    {
        if (auto found = index_.find(key); found != index_.end()) {
            entries_.erase(found.value());
            index_.erase(found);
        }
        entries_.emplace_back(key, std::move(value));
        index_.insert(key, std::prev(entries_.end()));
        trim();
    }

    // The value without changing its recency, or none.
    std::optional<Value> peek(const Key& key) const
    {
        const auto found = index_.find(key);
        if (found == index_.end()) {
            return std::nullopt;
        }
        return found.value()->second;
    }

    // The value, or none. A hit becomes the most recent entry unless
    // refreshRecency is false; a miss changes nothing.
    std::optional<Value> lookup(const Key& key, bool refreshRecency = true)
    {
        const auto found = index_.find(key);
        if (found == index_.end()) {
            return std::nullopt;
        }
        auto entry = found.value();
        if (refreshRecency) {
            entries_.splice(entries_.end(), entries_, entry);
        }
        return entry->second;
    }

    // Forgets the entry (no evict callback); false when there was none.
    bool remove(const Key& key)
    {
        const auto found = index_.find(key);
        if (found == index_.end()) {
            return false;
        }
        entries_.erase(found.value());
        index_.erase(found);
        return true;
    }

    // A smaller capacity drops the least recently used entries at once,
    // through the evict callback.
    void setCapacity(qsizetype capacity)
    {
        capacity_ = capacity < 0 ? 0 : capacity;
        trim();
    }

    // From least to most recently used.
    std::vector<Value> values() const
    {
        std::vector<Value> out;
        out.reserve(entries_.size());
        for (const auto& entry : entries_) {
            out.push_back(entry.second);
        }
        return out;
    }

    void clear()
    {
        index_.clear();
        entries_.clear();
    }

    qsizetype size() const { return static_cast<qsizetype>(entries_.size()); }
    qsizetype capacity() const { return capacity_; }

private:
    void trim()
    {
        while (static_cast<qsizetype>(entries_.size()) > capacity_) {
            // Unlink before the callback runs, so it sees a consistent map.
            Value dropped = std::move(entries_.front().second);
            index_.remove(entries_.front().first);
            entries_.pop_front();
            if (onEvict_) {
                onEvict_(std::move(dropped));
            }
        }
    }

    using Entries = std::list<std::pair<Key, Value>>;

    qsizetype capacity_;
    EvictCallback onEvict_;
    Entries entries_;
    QHash<Key, typename Entries::iterator> index_;
};

} // namespace tarlo

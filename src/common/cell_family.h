#pragma once

#include "common/state_cell.h"

#include <QHash>

#include <functional>
#include <memory>

namespace tarlo {

// One cell per argument. Members live while someone holds them (the family
// keeps only a weak reference) unless kept, and are disposed when the last
// holder lets go; the next read builds a fresh one.
template <typename Key, typename Cell>
class CellFamily {
public:
    using Factory = std::function<std::unique_ptr<Cell>(const Key&)>;
    using Added = std::function<void(Cell&)>;

    CellFamily(Factory factory, Added added = {})
        : factory_(std::move(factory))
        , added_(std::move(added))
    {
    }
    ~CellFamily() { disposeAll(); }

    std::shared_ptr<Cell> get(const Key& key)
    {
        if (auto existing = members_.value(key).lock()) {
            return existing;
        }
        std::shared_ptr<Cell> cell(factory_(key).release(), [](Cell* member) {
            member->dispose();
            delete member;
        });
        members_.insert(key, cell);
        if (added_) {
            added_(*cell);
        }
        return cell;
    }

    void keep(const Key& key) { kept_.insert(key, get(key)); }
    void release(const Key& key) { kept_.remove(key); }

    bool isLive(const Key& key) const { return !members_.value(key).expired(); }
    // Someone besides the family's own keep holds the member.
    bool isHeld(const Key& key) const
    {
        return members_.value(key).use_count() > (kept_.contains(key) ? 1 : 0);
    }
    int liveCount() const
    {
        int count = 0;
        for (const auto& member : members_) {
            count += member.expired() ? 0 : 1;
        }
        return count;
    }

    // Kept members go; members still held elsewhere are disposed now so no
    // timer or watch outlives the graph.
    void disposeAll()
    {
        kept_.clear();
        for (auto& member : members_) {
            if (auto cell = member.lock()) {
                cell->dispose();
            }
        }
        members_.clear();
    }

private:
    Factory factory_;
    Added added_;
    QHash<Key, std::weak_ptr<Cell>> members_;
    QHash<Key, std::shared_ptr<Cell>> kept_;
};

} // namespace tarlo

#pragma once

#include "api/search_matching.h"
#include "api/search_result3.h"
#include "features/player/domain/search_result_type.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <algorithm>
#include <functional>
#include <optional>

namespace tarlo {

// The first list in order, each key once, an item shared with the second
// list combined with it; then the second list's items not yet seen.
template <typename Item, typename KeyOf, typename Combine>
QList<Item> mergeSearchItems(const QList<Item>& first, const QList<Item>& second, KeyOf keyOf, Combine combine)
{
    QHash<QString, const Item*> index;
    for (const Item& item : second) {
        index.insert(keyOf(item), &item);
    }
    QSet<QString> seen;
    QList<Item> merged;
    for (const Item& item : first) {
        const QString key = keyOf(item);
        if (seen.contains(key)) {
            continue;
        }
        seen.insert(key);
        const auto match = index.constFind(key);
        merged.append(match == index.constEnd() ? item : combine(item, **match));
    }
    for (const Item& item : second) {
        const QString key = keyOf(item);
        if (!seen.contains(key)) {
            seen.insert(key);
            merged.append(item);
        }
    }
    return merged;
}

// A copy of the local item whose external flag is the server's when the
// server gives one.
Song preferServerExternalFlag(const Song& local, const Song& server);
Album preferServerExternalFlag(const Album& local, const Album& server);
Artist preferServerExternalFlag(const Artist& local, const Artist& server);

// Local items keep their place and fields, server-only items follow; then
// the whole is ranked for the query.
SearchResult3 mergeLocalAndServer(const SearchResult3& server, const SearchResult3& local, const QString& query);

SearchResult3 narrowToFilter(const SearchResult3& result, std::optional<SearchResultType> filter);

// A list whose labels are folded once, when it arrives; each query (one per
// keystroke) then folds only itself. matches() gives the items whose label
// matches at all, best tier first, then in list order, without a limit.
template <typename Item>
class FoldedCollection {
public:
    FoldedCollection() = default;
    template <typename LabelOf>
    FoldedCollection(QList<Item> items, LabelOf labelOf)
        : items_(std::move(items))
    {
        keys_.reserve(items_.size());
        for (const Item& item : items_) {
            keys_.append(searchLabelKey(labelOf(item)));
        }
    }

    const QList<Item>& items() const { return items_; }

    QList<Item> matches(const QString& query) const
    {
        const SearchQueryKey key = searchQueryKey(query);
        struct Entry {
            SearchRelevanceTier tier;
            qsizetype position;
        };
        QList<Entry> kept;
        for (qsizetype i = 0; i < items_.size(); ++i) {
            const SearchRelevanceTier tier = relevanceTierOfKeys(keys_[i], key);
            if (tier != SearchRelevanceTier::other) {
                kept.append(Entry{tier, i});
            }
        }
        std::stable_sort(kept.begin(), kept.end(), [](const Entry& a, const Entry& b) { return a.tier < b.tier; });
        QList<Item> out;
        out.reserve(kept.size());
        for (const Entry& entry : kept) {
            out.append(items_[entry.position]);
        }
        return out;
    }

private:
    QList<Item> items_;
    QStringList keys_;
};

// One list against one query, for callers without a kept collection.
template <typename Item, typename LabelOf>
QList<Item> collectionMatchesFor(const QList<Item>& items, LabelOf labelOf, const QString& query)
{
    return FoldedCollection<Item>(items, labelOf).matches(query);
}

} // namespace tarlo

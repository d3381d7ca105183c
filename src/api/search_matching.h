#pragma once

#include "utils/metadata_normalization.h" // namesMatch
#include "utils/catalog_source.h"
#include "utils/title_match_key.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <vector>

namespace tarlo {

enum class SearchRelevanceTier { exact, prefix, substring, tokens, other };

SearchRelevanceTier relevanceTierOf(const QString& label, const QString& query);

// The same tier from keys folded once: a label's key can serve every query
// typed against it.
QString searchLabelKey(const QString& label);
struct SearchQueryKey {
    QString key;
    QStringList tokens;
};
SearchQueryKey searchQueryKey(const QString& query);
SearchRelevanceTier relevanceTierOfKeys(const QString& labelKey, const SearchQueryKey& query);

// The items ordered by the tier of their label, then by their place in the
// popularity map (when one is given and not empty; an absent id ranks after
// every mapped one), then on-server before external, then input order.
// Nothing is dropped.
template <typename Item, typename IdOf, typename ExternalOf, typename LabelOf>
QList<Item> rankSearchItems(const QList<Item>& items, const QString& query, const QHash<QString, int>* popularity,
                            IdOf id, ExternalOf isExternal, LabelOf label)
{
    constexpr int kUnpopular = 1 << 30;
    struct Entry {
        const Item* item;
        qsizetype position;
        SearchRelevanceTier tier;
        int popularity;
        CatalogSource source;
    };
    const SearchQueryKey queryKey = searchQueryKey(query);
    const bool usePopularity = popularity && !popularity->isEmpty();
    std::vector<Entry> entries;
    entries.reserve(items.size());
    for (qsizetype i = 0; i < items.size(); ++i) {
        const Item& item = items[i];
        entries.push_back(Entry{&item, i, relevanceTierOfKeys(searchLabelKey(label(item)), queryKey),
                                usePopularity ? popularity->value(id(item), kUnpopular) : 0,
                                catalogSourceFor(isExternal(item), id(item))});
    }
    // The position makes the order total, so the sort's stability does not matter.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.tier != b.tier) {
            return a.tier < b.tier;
        }
        if (a.popularity != b.popularity) {
            return a.popularity < b.popularity;
        }
        if (a.source != b.source) {
            return a.source < b.source;
        }
        return a.position < b.position;
    });
    QList<Item> out;
    out.reserve(items.size());
    for (const Entry& entry : entries) {
        out.append(*entry.item);
    }
    return out;
}

} // namespace tarlo

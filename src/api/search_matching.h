#pragma once

#include "utils/metadata_normalization.h" // namesMatch
#include "utils/title_match_key.h"

#include <QString>
#include <QStringList>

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

} // namespace tarlo

/*
 * Reduces labels and queries to folded lower-case keys, which can be kept and compared repeatedly,
 * and grades each pair from an exact match down to no match.
 */
#include "api/search_matching.h"

#include "utils/metadata_normalization.h"
#include "utils/ecma_regex.h"
#include "utils/search_text.h"

#include <QRegularExpression>
#include <QStringList>

namespace tarlo {

QString searchLabelKey(const QString& label)
{
    return foldSearchText(label.toLower());
}

SearchQueryKey searchQueryKey(const QString& query)
{
    SearchQueryKey key;
    key.key = foldSearchText(query.trimmed().toLower());
    // ECMAScript white space: every Unicode space separates tokens.
    static const QRegularExpression whitespace = ecmaRegex(QStringLiteral(R"(\s+)"));
    key.tokens = key.key.split(whitespace, Qt::SkipEmptyParts);
    return key;
}

SearchRelevanceTier relevanceTierOfKeys(const QString& l, const SearchQueryKey& query)
{
    const QString& q = query.key;
    // An empty query puts every label in the same tier, which leaves the order in rankSearchItems
    // to popularity, source and position.
    if (q.isEmpty()) {
        return SearchRelevanceTier::other;
    }
    if (l == q) {
        return SearchRelevanceTier::exact;
    }
    if (l.startsWith(q)) {
        return SearchRelevanceTier::prefix;
    }
    if (l.contains(q)) {
        return SearchRelevanceTier::substring;
    }
    const QStringList& tokens = query.tokens;
    // Word order is ignored here: the query "blue love" is no substring of "love is blue", yet
    // both tokens occur in it, so the label still ranks above other.
    if (tokens.size() > 1 &&
        std::all_of(tokens.begin(), tokens.end(), [&l](const QString& token) { return l.contains(token); })) {
        return SearchRelevanceTier::tokens;
    }
    return SearchRelevanceTier::other;
}

SearchRelevanceTier relevanceTierOf(const QString& label, const QString& query)
{
    return relevanceTierOfKeys(searchLabelKey(label), searchQueryKey(query));
}

} // namespace tarlo

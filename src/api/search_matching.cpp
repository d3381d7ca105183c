#include "api/search_matching.h"

#include "utils/metadata_normalization.h"
#include "utils/search_text.h"

#include <QRegularExpression>
#include <QStringList>

namespace tarlo {

SearchRelevanceTier relevanceTierOf(const QString& label, const QString& query)
{
    const QString l = foldSearchText(label.toLower());
    const QString q = foldSearchText(query.trimmed().toLower());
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
    const QStringList tokens = q.split(QRegularExpression(QStringLiteral(R"(\s+)")), Qt::SkipEmptyParts);
    if (tokens.size() > 1 &&
        std::all_of(tokens.begin(), tokens.end(), [&l](const QString& token) { return l.contains(token); })) {
        return SearchRelevanceTier::tokens;
    }
    return SearchRelevanceTier::other;
}

QString titleMatchKey(const QString& text)
{
    QString folded = foldForMatching(text);
    static const QRegularExpression parenthesised(QStringLiteral(R"(\([^)]*\))"));
    static const QRegularExpression bracketFeaturing(QStringLiteral(R"(\[\s*(feat\.?|ft\.?|featuring)[^\]]*\])"),
                                                     QRegularExpression::CaseInsensitiveOption);
    folded.replace(parenthesised, QStringLiteral(" "));
    folded.replace(bracketFeaturing, QStringLiteral(" "));
    return collapseWords(stripFeaturing(folded));
}

} // namespace tarlo

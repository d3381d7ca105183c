/*
 * Builds a comparison key by folding the title, cutting bracketed parts and leaving unbracketed
 * credits and spacing to shared helpers.
 */
#include "utils/title_match_key.h"

#include "utils/ecma_regex.h"
#include "utils/metadata_normalization.h"

namespace tarlo {

QString titleMatchKey(const QString& text)
{
    static const QRegularExpression parentheses = ecmaRegex(QStringLiteral("\\([^)]*\\)"));
    static const QRegularExpression bracketedFeaturing =
        ecmaRegex(QStringLiteral("[(\\[]\\s*(?:feat|ft)\\b[^)\\]]*[)\\]]"));
    QString key = foldForMatching(text);
    key.replace(parentheses, QStringLiteral(" "));
    // Closed round brackets are gone by now; this still catches square ones.
    key.replace(bracketedFeaturing, QStringLiteral(" "));
    return collapseWords(stripFeaturing(key));
}

} // namespace tarlo

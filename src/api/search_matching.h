#pragma once

#include <QString>

namespace tarlo {

enum class SearchRelevanceTier { exact, prefix, substring, tokens, other };

SearchRelevanceTier relevanceTierOf(const QString& label, const QString& query);

// Folded match key of a title: parenthesised parts, bracketed featuring
// credits and featuring suffixes dropped, non-word runs collapsed.
QString titleMatchKey(const QString& text);

// Whether two names are the same by their match keys ("&" as "and", a
// leading article set apart).
bool namesMatch(const QString& a, const QString& b, bool allowSpacingAndPunctuation = true);

} // namespace tarlo

#pragma once

#include "utils/metadata_normalization.h" // namesMatch

#include <QString>

namespace tarlo {

enum class SearchRelevanceTier { exact, prefix, substring, tokens, other };

SearchRelevanceTier relevanceTierOf(const QString& label, const QString& query);

// Folded match key of a title: parenthesised parts, bracketed featuring
// credits and featuring suffixes dropped, non-word runs collapsed.
QString titleMatchKey(const QString& text);


} // namespace tarlo

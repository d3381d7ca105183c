#pragma once

#include "utils/metadata_normalization.h" // namesMatch
#include "utils/title_match_key.h"

#include <QString>

namespace tarlo {

enum class SearchRelevanceTier { exact, prefix, substring, tokens, other };

SearchRelevanceTier relevanceTierOf(const QString& label, const QString& query);

} // namespace tarlo

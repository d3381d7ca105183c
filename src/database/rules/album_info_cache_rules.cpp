/*
 * Judges the age by truncating division: 604799 s is fresh, 604800 s is not.
 */
#include "database/rules/album_info_cache_rules.h"

namespace tarlo {

bool albumInfoIsFresh(const QDateTime& fetchedAt, const QDateTime& now)
{
    return fetchedAt.secsTo(now) / 86400 <= 6;
}

} // namespace tarlo

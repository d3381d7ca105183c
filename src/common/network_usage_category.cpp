/*
 * Maps usage categories to their stored keys and back by scanning one shared table, so both
 * directions agree.
 */
#include "common/network_usage_category.h"

#include <array>

namespace tarlo {

namespace {

struct CategoryKey {
    NetworkUsageCategory category;
    const char* key;
};

// A new category needs a row here and a larger array size; without the row its key comes out as a
// null string. Changing an existing key makes rows already stored under the old one unreadable as
// a category.
constexpr std::array<CategoryKey, 9> kCategoryKeys{{
    {NetworkUsageCategory::audioStream, "audio_stream"},
    {NetworkUsageCategory::download, "download"},
    {NetworkUsageCategory::coverArt, "cover_art"},
    {NetworkUsageCategory::librarySync, "library_sync"},
    {NetworkUsageCategory::lyrics, "lyrics"},
    {NetworkUsageCategory::scrobble, "scrobble"},
    {NetworkUsageCategory::recommendations, "recommendations"},
    {NetworkUsageCategory::updates, "updates"},
    {NetworkUsageCategory::otherApi, "other_api"},
}};

} // namespace

QString networkUsageCategoryKey(NetworkUsageCategory category)
{
    for (const CategoryKey& entry : kCategoryKeys) {
        if (entry.category == category) {
            return QString::fromLatin1(entry.key);
        }
    }
    return {};
}

std::optional<NetworkUsageCategory> networkUsageCategoryFromKey(const QString& key)
{
    for (const CategoryKey& entry : kCategoryKeys) {
        if (key == QLatin1String(entry.key)) {
            return entry.category;
        }
    }
    return std::nullopt;
}

} // namespace tarlo

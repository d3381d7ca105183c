#pragma once

#include "theme/tarlo_theme.h"
#include "utils/bounded_lru_map.h"

#include <functional>
#include <memory>

namespace tarlo {

// The inputs that decide a theme; equal inputs are one entry.
struct ThemeCacheKey {
    Argb seed = argb::kWhite;
    bool dark = false;
    bool oled = false;
    TarloColorStyle style = TarloColorStyle::neutral;
    bool flatSurfaces = false;
    FlatAreas flatAreas;
    TarloCornerStyle corners = TarloCornerStyle::rounded;
    ColorAdjustment adjustment;

    bool operator==(const ThemeCacheKey&) const = default;
    std::size_t hash() const;
    friend size_t qHash(const ThemeCacheKey& key, size_t seed = 0) { return key.hash() ^ seed; }
};

// The themes built in this process, at most 8, least recently used out first.
class TarloThemeCache {
public:
    static constexpr qsizetype kCapacity = 8;

    TarloThemeCache();

    // The cached theme, or the one the builder makes, stored under the key.
    std::shared_ptr<const TarloTheme> themeFor(const ThemeCacheKey& key);
    std::shared_ptr<const TarloTheme> lookup(const ThemeCacheKey& key) { return themes_.lookup(key).value_or(nullptr); }
    qsizetype size() const { return themes_.size(); }
    int builds() const { return builds_; }

    // The builder a miss calls: light, dark or OLED dark after the key.
    static TarloTheme build(const ThemeCacheKey& key);

private:
    BoundedLruMap<ThemeCacheKey, std::shared_ptr<const TarloTheme>> themes_;
    int builds_ = 0;
};

} // namespace tarlo

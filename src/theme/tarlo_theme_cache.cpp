/*
 * Keeps built themes by their inputs: a hit returns the shared theme, a miss builds, counts and
 * stores one. Callers share ownership, so an evicted theme lives on while one of them holds it.
 */
#include "theme/tarlo_theme_cache.h"

#include "utils/value_hash.h"

namespace tarlo {

std::size_t ThemeCacheKey::hash() const
{
    return combinedHash(seed, dark, oled, style, flatSurfaces, flatAreas, corners, adjustment);
}

TarloThemeCache::TarloThemeCache()
    : themes_(kCapacity)
{
}

TarloTheme TarloThemeCache::build(const ThemeCacheKey& key)
{
    // Filled by position, so the order must stay that of ThemeInputs' fields.
    const ThemeInputs inputs{key.adjustment, key.corners, key.flatSurfaces, key.flatAreas, key.style};
    if (!key.dark) {
        return buildLightTheme(key.seed, inputs);
    }
    return key.oled ? buildOledDarkTheme(key.seed, inputs) : buildDarkTheme(key.seed, inputs);
}

std::shared_ptr<const TarloTheme> TarloThemeCache::themeFor(const ThemeCacheKey& key)
{
    if (auto found = themes_.lookup(key)) {
        return *found;
    }
    auto theme = std::make_shared<const TarloTheme>(build(key));
    ++builds_;
    themes_.put(key, theme);
    return theme;
}

} // namespace tarlo

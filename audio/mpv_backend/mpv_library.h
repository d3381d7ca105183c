#pragma once

#include <QString>

#include <optional>

namespace tarlo {

// Loads libmpv at run time. Without a path: LIBMPV_LIBRARY_PATH when set,
// then "libmpv.so", "libmpv.so.2", "libmpv.so.1".
class MpvLibrary {
public:
    // Throws AudioException when nothing loads. Loading twice keeps the first.
    static void load(const std::optional<QString>& path = std::nullopt);
    static bool isLoaded();
    // The file that was loaded, for diagnostics.
    static QString loadedName();
};

// `lib/libmpv.so.2` under the executable's directory when that file exists.
std::optional<QString> localLibmpvPath();

} // namespace tarlo

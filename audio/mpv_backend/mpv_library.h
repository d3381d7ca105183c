#pragma once

#include "common/completer.h"

#include <QString>

#include <optional>

namespace tarlo {

// Loads libmpv at run time. Without a path: LIBMPV_LIBRARY_PATH when set,
// then "libmpv.so", "libmpv.so.2", "libmpv.so.1".
class MpvLibrary {
public:
    // Throws AudioException when nothing loads. Loading twice keeps the first.
    static void load(const std::optional<QString>& path = std::nullopt);
    // The same on a pool thread once startWhen completes; the library is in
    // place on the calling thread when the result completes (with
    // AudioException when nothing loads). Later calls give the first call's
    // result. While it links, threads that start elsewhere wait for it.
    static Completer<Unit> loadInBackground(const std::optional<QString>& path = std::nullopt,
                                            Completer<Unit> startWhen = Completer<Unit>::completed(Unit{}));
    // The background load's result; a completed one when none was started.
    static Completer<Unit> whenLoaded();
    static bool isLoaded();
    // The file that was loaded, for diagnostics.
    static QString loadedName();
};

// `lib/libmpv.so.2` under the executable's directory when that file exists.
std::optional<QString> localLibmpvPath();

} // namespace tarlo

#pragma once

// A navigation context over a router alone, for views tried without a
// shell: the shell's own wires do nothing.

#include "routing/nav_service.h"

namespace tarlo::test {

inline NavContext inertNavContext(AppRouter* router, PlayerOverlayStack* overlays = nullptr)
{
    return NavContext{
        .router = router,
        .window = nullptr,
        .overlays = overlays,
        .dismissPopups = [] {},
        .clearBackPress = [] {},
        .setSearch = [](std::optional<SearchResultType>, const QString&) {},
        .recordRecentSearch = [](const QString&) {},
        .setLibrarySection = [](const QString&) {},
        .showEqualizerDialog = [] {},
    };
}

} // namespace tarlo::test

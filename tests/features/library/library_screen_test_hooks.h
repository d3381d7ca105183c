#pragma once

// The library screen's wires for a screen tried without a shell: the router
// is nowhere and every move, notice and filter clearing does nothing.

#include "features/library/presentation/library_screen_model.h"

namespace tarlo::test {

inline LibraryScreenModel::Hooks quietLibraryScreenHooks()
{
    return LibraryScreenModel::Hooks{
        .currentLocation = [] { return QString(); },
        .go = [](const QString&) {},
        .openSection = [](const QString&) {},
        .openAlbum = [](const QString&, const QString&) {},
        .openArtist = [](const QString&) {},
        .openGenre = [](const QString&) {},
        .notifyError = [](const QString&) {},
        .notifyInfo = [](const QString&) {},
        .clearTypeFilter = [] {},
    };
}

} // namespace tarlo::test

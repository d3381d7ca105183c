#pragma once

#include "features/home/presentation/home_section_table.h"

#include <optional>

namespace tarlo {

// What _HomeSection draws for its value and form factor.
struct HomeSectionFrameInputs {
    bool loading = false;
    bool hasData = false;
    bool dataEmpty = false;
    bool failed = false;
    bool keepDataWhileLoading = false;
    bool hasSeeAll = false;
    bool desktop = true;
    bool phoneCompact = false;
    bool compactWide = false;
    bool compact = false;
    bool showcaseBackdrop = false;
    bool flatSurfaces = false;
};

struct HomeSectionFrame {
    using Body = HomeSectionBody;
    Body body = Body::loading;
    bool seeAll = false;
    bool card = false;
    double spaceAbove = 16;
    double headerGap = 10;
    bool washVisible = false;
    double bleed = 0;
    // The error state's title.
    static QString errorTitle() { return QStringLiteral("Could Not Load Section"); }
};

HomeSectionFrame homeSectionFrame(const HomeSectionFrameInputs& in);

// _AlbumShelf's measures for the available width.
struct AlbumShelfGeometry {
    double itemWidth = 0;
    double sidePadding = 0;
    double shelfWidth = 0;
    double spacing = 0;
};
AlbumShelfGeometry albumShelfGeometry(double maxWidth, bool padded, bool compact);

// Twice the tiles that fit across (at least 1 fits), at least 2; the gap is
// 12 px from 600 px of content, else 8.
int shelfTileBudget(double contentWidth, double tileWidth);

} // namespace tarlo

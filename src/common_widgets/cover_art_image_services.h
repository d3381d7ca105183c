#pragma once

#include "common_widgets/cover_art_image_provider.h"
#include "theme/artwork_seed.h"

#include <memory>

namespace tarlo {

class StateCell;

// What the cover views' hub reads: the signed-in client, the cover-art
// cache, the permanent artwork store, the artwork shapes, and the
// integration policy for outside artwork, with the cells its signals follow.
struct CoverArtImageHubDeps {
    CoverArtImageServices services;
    StateCell& session;
    StateCell& integrationPolicy;
    StateCell& serverHosts;
    StateCell& coverShape;
    StateCell& nowPlayingShape;
    StateCell& artistShape;
};

std::unique_ptr<CoverArtImageHub> makeCoverArtImageHub(CoverArtImageHubDeps deps);

// The bytes behind an accent source key through the same client, cache and
// policy as the cover views: "id:<cover>[@size]" from the server (or the
// permanent copy), "url:<art>" only for web addresses the radio policy
// allows. None when there is no image or it is larger than a seed reads.
ArtworkBytesLoad artworkBytesLoad(CoverArtImageServices services);

// The same, and for the hub's own image sources ("image://tarlo-cover/<n>")
// the bytes of the request behind them: its file, or its server image
// under its cache key (with the cover's revision). The blurred now-playing
// artwork loads what coverArtImageSourceProvider chose.
ArtworkBytesLoad imageSourceBytesLoad(CoverArtImageHub* hub);

// coverArtImageSourceProvider for views that draw a cover themselves: the
// image source ("image://tarlo-cover/<n>") of the cover's permanent file or
// its server image at that size, none without either (signed out, no id).
using CoverArtImageSourceLookup =
    std::function<QCoro::Task<std::optional<QString>>(QString coverArtId, int size, std::optional<qint64> revision)>;
CoverArtImageSourceLookup coverArtImageSourceProvider(CoverArtImageHub* hub);

} // namespace tarlo

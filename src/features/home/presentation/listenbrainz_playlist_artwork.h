#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace tarlo {

// The weekly playlist's own image, when it is one the external-artwork
// path may load: an http(s) address with a host and no user information.
// Anything else (file:, data:, a relative or unparsable text) gives none,
// and the mosaic of the tracks' covers shows instead.
std::optional<QUrl> listenBrainzPlaylistImageUrl(const std::optional<QString>& image);

} // namespace tarlo

#pragma once

#include "api/models/deezer_models.h"

#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <optional>

// What the artist screens take from the outside music catalogue: the header
// image to show and the albums the library does not have.

namespace tarlo {

// Library albums that came from the outside catalogue: group 1 is the
// catalogue's album number.
const QRegularExpression& deezerAlbumIdPattern();

// The header image addresses to try, in order: the first usable preferred
// address that is not the catalogue's default placeholder, then the
// fallback unless it is unusable, an image path without an id, or the
// same address.
QStringList artistHeaderImageCandidates(const std::optional<QString>& fallback,
                                        const std::optional<QString>& preferred,
                                        const std::optional<QString>& secondPreferred);

// Record type "album" or "ep", in any case.
bool isMissingAlbumKind(const DeezerAlbum& album);
// Release date descending (undated last), then the position in the reduced
// list. True when a sorts before b.
bool compareMissingAlbums(const DeezerAlbum& a, const DeezerAlbum& b, const QHash<qint64, int>& positions);

struct LibraryAlbumTitle {
    QString id;
    QString name;
};
// The outside albums of an artist that the library lacks, in the order
// the missing-albums list shows them.
QList<DeezerAlbum> missingArtistAlbums(const QList<DeezerAlbum>& outside, const QList<LibraryAlbumTitle>& library);

} // namespace tarlo

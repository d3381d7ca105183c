#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace tarlo {

// "1 album" for one, else the count and " albums"; no count counts as 0.
QString artistAlbumCountText(std::optional<qint64> count);

struct ShimmerTileInputs {
    double width = 0;
    bool adaptsToTrackRow = false;
    bool compactDensity = false;
    bool desktop = true;
    bool badge = false;
    double titleLineHeight = 0;
    double secondaryLineHeight = 0;
};

// The height a shimmer list tile takes to stand in for a touch-compact
// track row (its width less 24); none when it keeps its own height.
std::optional<double> shimmerListTileHeight(const ShimmerTileInputs& in);

// For QML, as the CardRules singleton.
class CardViewRules : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(CardRules)
    QML_SINGLETON
public:
    using QObject::QObject;
    // `count` undefined or null for none.
    Q_INVOKABLE QString albumCountText(const QVariant& count) const;
    // The flat caption band under a tile, as the grids measure it.
    Q_INVOKABLE double captionBandExtent(double titleLineHeight, double secondaryLineHeight) const;
    // Negative: the tile keeps its own height.
    Q_INVOKABLE double shimmerTileHeight(double width, bool adaptsToTrackRow, bool compactDensity, bool desktop,
                                         bool badge, double titleLineHeight, double secondaryLineHeight) const;
};

} // namespace tarlo

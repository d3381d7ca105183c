#pragma once

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

namespace tarlo {

namespace setup_highlight_enums {
Q_NAMESPACE
// Options a release introduced; each carries a "New" tag until seen.
enum class SetupHighlight {
    colorStyle,
    colorTuning,
    appearanceLooks,
    oledForAuto,
    nightSchedule,
    flatSurfaces,
    flatAreas,
    albumArtShade,
    nowPlayingBackground,
    cornerStyle,
    genresPage,
    loudnessPresets
};
Q_ENUM_NS(SetupHighlight)
} // namespace setup_highlight_enums

using setup_highlight_enums::SetupHighlight;

QString setupHighlightName(SetupHighlight highlight);
// The name it is recorded under: "albumArtColoredShade" for albumArtShade.
QString setupHighlightSeenKey(SetupHighlight highlight);
// The release that introduced it ("1.5.3" for the loudness presets).
QString setupHighlightRelease(SetupHighlight highlight);
QList<SetupHighlight> allSetupHighlights();
// Highlights not recorded in the stored seen list.
QSet<SetupHighlight> pendingSetupHighlights(const QStringList& seen);

} // namespace tarlo

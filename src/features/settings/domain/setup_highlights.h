#pragma once

#include "features/settings/domain/settings_enums.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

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

// The settings page that holds a highlighted option.
enum class SetupHighlightPage { themes, playback, interface };
Q_ENUM_NS(SetupHighlightPage)
} // namespace setup_highlight_enums

using setup_highlight_enums::SetupHighlight;
using setup_highlight_enums::SetupHighlightPage;

QString setupHighlightName(SetupHighlight highlight);
// The name it is recorded under: "albumArtColoredShade" for albumArtShade.
QString setupHighlightSeenKey(SetupHighlight highlight);
// The release that introduced it ("1.5.3" for the loudness presets).
QString setupHighlightRelease(SetupHighlight highlight);
// Announced on its own page rather than with the set of its release.
bool setupHighlightStandalone(SetupHighlight highlight);
SetupHighlightPage setupHighlightPage(SetupHighlight highlight);
QList<SetupHighlight> allSetupHighlights();

// A release stops being announced once the application is a major version
// or two minor versions past it.
bool isReleaseExpired(const QString& appVersion, const QString& release);
// The release whose set of options is announced for this application
// version; none when the version does not parse or the release expired.
std::optional<QString> whatsNewReleaseFor(const QString& appVersion);
QList<SetupHighlight> releaseHighlightsOf(const QString& release);
QList<SetupHighlight> standaloneHighlightsFor(const QString& appVersion);

// What the pending set is computed from; none while it is not known.
struct SetupHighlightInputs {
    std::optional<QString> appVersion;
    std::optional<bool> onboardingRequired;
    bool settingsAvailable = false;
    QStringList seen;
    std::optional<QString> seenRelease;
    std::optional<QString> cardDismissedRelease;
};
// In announcement order: the release's set, then the standalone ones.
QList<SetupHighlight> pendingSetupHighlightsFor(const SetupHighlightInputs& inputs);
bool setupHighlightsCardVisible(const SetupHighlightInputs& inputs);

// What the badge conditions read.
struct SetupHighlightBadgeContext {
    ThemeMode themeMode = ThemeMode::dark;
    bool flatSurfaces = false;
    ReplayGainMode replayGainMode = ReplayGainMode::smart;
};
bool hasNewSetupOptions(const QList<SetupHighlight>& pending, const SetupHighlightBadgeContext& context,
                        bool includeStandalone, std::optional<SetupHighlightPage> page = std::nullopt);

} // namespace tarlo

#pragma once

#include "features/mixes/data/recommendation_session_coordinator.h"
#include "common/ordered_json.h"

#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace tarlo {

class AppGraph;

// What a playback trace reports: the engine's diagnostics and the mix in
// play, for a bug report of a development build.
struct PlaybackTraceInputs {
    QString appVersion;
    QString channel = QStringLiteral("stable");
    QDateTime capturedAt;
    // The engine's diagnostics snapshot; none without an engine.
    std::optional<QVariantMap> playback;
    // The version as the mix state knows it; none while it is not known.
    std::optional<QString> mixAppVersion;
    // "deezer", "lastfm" or "server".
    QString selectedSongMix;
    RecommendationSessionStatus session;
    // Personal radio, instant mix or Same Vibes is on.
    bool active = false;
    std::optional<OrderedJson> lastRefill;
    // The signed-in server's host, taken out with every other address.
    QString serverHost;
};

// The trace as JSON indented by two blanks, keys in their fixed order, every
// text and key redacted.
QString playbackTraceText(const PlaybackTraceInputs& inputs);
// "tarlo-playback-trace-<yyyyMMdd-HHmmss>.json" in local time.
QString playbackTraceFileName(const QDateTime& now);
// The inputs as the graph has them now.
PlaybackTraceInputs playbackTraceInputsOf(AppGraph& graph, const QString& appVersion);

} // namespace tarlo

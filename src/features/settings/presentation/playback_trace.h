#pragma once

#include "features/mixes/data/recommendation_session_coordinator.h"
#include "common/ordered_json.h"
#include "common/required_hook.h"

#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace tarlo {

class IntegrationCells;
class MixCells;
class ServerConfigNotifier;
class TarloPlaybackHandler;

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
// Where a trace's inputs are read when it is taken.
struct PlaybackTraceSources {
    // The playback handler; none before the engine started.
    RequiredHook<std::shared_ptr<TarloPlaybackHandler>()> audioHandler;
    IntegrationCells& integrations;
    // Made on first use, so only when a trace is taken.
    RequiredHook<MixCells&()> mixes;
    ServerConfigNotifier& serverConfig;
};

// The inputs as the sources have them now.
PlaybackTraceInputs playbackTraceInputsOf(const PlaybackTraceSources& sources, const QString& appVersion);

} // namespace tarlo

/*
 * Gathers what a playback trace reports and turns it into a redacted JSON text.
 * playbackTraceInputsOf reads the live sources once into a plain PlaybackTraceInputs;
 * playbackTraceText then works from that struct alone, so it needs no engine or mix state. A
 * source that has nothing to report leaves its optional empty, which becomes a JSON null rather
 * than a missing key.
 */
#include "features/settings/presentation/playback_trace.h"

#include "common/credential_redaction.h"
#include "features/integrations/domain/integration_feature.h"
#include "features/mixes/data/instant_mix_notifier.h"
#include "features/mixes/data/personal_radio_notifier.h"
#include "features/mixes/data/same_vibes_notifier.h"
#include "features/player/data/tarlo_playback_handler_contract.h"
#include "features/server/data/server_config_notifier.h"
#include "providers/integration_cells.h"
#include "providers/mix_cells.h"

#include <QJsonValue>
#include <QMetaEnum>
#include <QUrl>

namespace tarlo {

namespace {

// None gives null and an empty text gives "", so the two stay apart in the trace.
OrderedJson optionalText(const std::optional<QString>& text)
{
    return text ? jsonString(*text) : OrderedJson(nullptr);
}

QString retryStateOf(RecommendationPhase stage)
{
    switch (stage) {
    case RecommendationPhase::retryPending:
        return QStringLiteral("pending");
    case RecommendationPhase::retryExhausted:
        return QStringLiteral("exhausted");
    default:
        return QStringLiteral("none");
    }
}

QString mixModeName(PreferredMixMode mode)
{
    switch (mode) {
    case PreferredMixMode::sameVibesDeezer:
        return QStringLiteral("deezer");
    case PreferredMixMode::sameVibesLastFm:
        return QStringLiteral("lastfm");
    // Leaves the switch for the shared fallback below. With no default label the compiler can warn
    // when a new enumerator is not handled.
    case PreferredMixMode::legacyInstantMix:
        break;
    }
    return QStringLiteral("server");
}

} // namespace

QString playbackTraceText(const PlaybackTraceInputs& inputs)
{
    const RecommendationSessionStatus& session = inputs.session;
    OrderedJson mix = OrderedJson::object();
    mix["appVersion"] = optionalText(inputs.mixAppVersion);
    mix["selectedSongMix"] = jsonString(inputs.selectedSongMix);
    // valueToKey writes the enumerator's own name, so renaming one in RecommendationMode changes
    // the exported text.
    mix["mode"] = session.mode
                      ? jsonString(QString::fromLatin1(
                            QMetaEnum::fromType<RecommendationMode>().valueToKey(int(*session.mode))))
                      : OrderedJson(nullptr);
    mix["operationId"] = session.generation;
    mix["seedId"] = optionalText(session.seedId);
    mix["stage"] = jsonString(
        QString::fromLatin1(QMetaEnum::fromType<RecommendationPhase>().valueToKey(int(session.phase))));
    mix["recommendationSource"] = optionalText(session.source);
    mix["candidateCount"] = session.candidateCount;
    mix["insertedCount"] = session.insertedCount;
    mix["errorCategory"] = optionalText(session.errorCategory);
    mix["retryCount"] = session.retryCount;
    // stage and retryState come from the same phase: retryPending gives "retryPending" there and
    // "pending" here, while a phase that is no retry gives "none" here.
    mix["retryState"] = jsonString(retryStateOf(session.phase));
    mix["active"] = inputs.active;
    mix["lastRefill"] = inputs.lastRefill ? *inputs.lastRefill : OrderedJson(nullptr);

    OrderedJson trace = OrderedJson::object();
    trace["appVersion"] = jsonString(inputs.appVersion);
    trace["channel"] = jsonString(inputs.channel);
    trace["capturedAt"] = jsonString(inputs.capturedAt.toLocalTime().toString(Qt::ISODateWithMs));
    trace["playback"] = inputs.playback ? orderedPlaybackDiagnostics(*inputs.playback) : OrderedJson(nullptr);
    trace["mix"] = std::move(mix);
    // Redaction runs last, over the whole tree; a value has to be in trace before this call to
    // pass through it.
    return redactJsonForExport(trace, inputs.serverHost);
}

QString playbackTraceFileName(const QDateTime& now)
{
    // The time part has no colons, so the name is valid on Windows too: 14:05:09 gives 140509. Two
    // traces within one second get the same name.
    return QStringLiteral("tarlo-playback-trace-") + now.toLocalTime().toString(QStringLiteral("yyyyMMdd-HHmmss"))
           + QStringLiteral(".json");
}

PlaybackTraceInputs playbackTraceInputsOf(const PlaybackTraceSources& sources, const QString& appVersion)
{
    PlaybackTraceInputs inputs;
    inputs.appVersion = appVersion;
    inputs.capturedAt = QDateTime::currentDateTime();
    if (const std::shared_ptr<TarloPlaybackHandler> handler = sources.audioHandler()) {
        inputs.playback = handler->diagnostics();
    }
    // An empty version counts as not known: the mix part then gets null while the top-level
    // appVersion stays an empty text.
    if (!appVersion.isEmpty()) {
        inputs.mixAppVersion = appVersion;
    }
    inputs.selectedSongMix = mixModeName(sources.integrations.preferredMixMode().value());
    MixCells& mixes = sources.mixes();
    inputs.session = mixes.recommendationSession().status();
    inputs.active = mixes.personalRadio().state().enabled || mixes.instantMix().state().enabled
                    || mixes.sameVibes().state().enabled;
    if (const auto& refill = mixes.sameVibes().lastRefill()) {
        inputs.lastRefill = refill->toJson();
    }
    // Only the host goes on to the redaction, without scheme, port or path; with no server it
    // stays empty.
    if (const auto& server = sources.serverConfig.model()) {
        inputs.serverHost = QUrl(server->url).host();
    }
    return inputs;
}

} // namespace tarlo

/*
 * Watches playback, hosts, policy, network and settings, and turns them into source keys and a
 * fetch permission for the accent cells. Each playback change re-aims two row subscriptions, for
 * the current and the upcoming song. A change in either row runs the same update again, so a key
 * appears once its row has arrived.
 */
#include "theme/dynamic_accent_sources.h"

#include "features/integrations/domain/integration_policy.h"
#include "providers/app_settings_cell.h"
#include "common/value_cell.h"
#include "features/player/domain/playback_types.h"
#include "providers/library_cells.h"

namespace tarlo {

DynamicAccentSources::DynamicAccentSources(Deps deps, DynamicAccentCells& accent, QObject* parent)
    : QObject(parent)
    , deps_(std::move(deps))
    , accent_(accent)
{
    connect(&deps_.playerState, &StateCell::changed, this, &DynamicAccentSources::update);
    connect(&deps_.serverHosts, &StateCell::changed, this, &DynamicAccentSources::update);
    connect(&deps_.integrationPolicy, &StateCell::changed, this, &DynamicAccentSources::update);
    connect(&deps_.networkType, &StateCell::changed, this, &DynamicAccentSources::updateFetchAllowed);
    connect(&deps_.nativeNetworkMetered, &StateCell::changed, this, &DynamicAccentSources::updateFetchAllowed);
    connect(&deps_.appSettings, &StateCell::changed, this, &DynamicAccentSources::updateFetchAllowed);
    // The signals report only later changes, so both run once here. The permission goes first, so
    // a prefetch started by the first update already obeys the network rules.
    updateFetchAllowed();
    update();
}

DynamicAccentSources::~DynamicAccentSources()
{
    // QObject would disconnect only after the members are gone; doing it here keeps update from
    // running on a partly destroyed object.
    disconnect(current_.connection);
    disconnect(next_.connection);
}

void DynamicAccentSources::follow(Followed& followed, const std::optional<QString>& songId)
{
    // The followed cell's own signal leads back here through update. Returning on an equal id
    // keeps that from resubscribing each time.
    if (followed.songId == songId) {
        return;
    }
    disconnect(followed.connection);
    followed = Followed{songId, nullptr, {}};
    if (!songId) {
        return;
    }
    followed.cell = deps_.songById(*songId);
    followed.connection = connect(followed.cell.get(), &StateCell::changed, this, &DynamicAccentSources::update);
}

SongCoverLookup DynamicAccentSources::coverOf(const Followed& followed) const
{
    if (!followed.cell) {
        return {};
    }
    const auto& state = followed.cell->state();
    // The outer optional tells whether the row has arrived, the inner one whether the song exists.
    // An arrived but empty row therefore means no cover, not loading.
    if (!state.value) {
        return {.loading = true};
    }
    const std::optional<SongsTableData>& row = *state.value;
    return {.loading = false, .coverArt = row ? row->coverArt : std::nullopt};
}

void DynamicAccentSources::update()
{
    const PlaybackSnapshot snapshot = deps_.playerState.value();
    PlayingArtwork playing;
    playing.currentSongId = snapshot.currentSongId;
    playing.isRadioMode = snapshot.radioStation.has_value();
    if (snapshot.radioStation) {
        playing.radioArtUrl = snapshot.radioStation->artUrl;
    }
    auto trimmed = [](const std::optional<QString>& id) -> std::optional<QString> {
        const QString text = id.value_or(QString()).trimmed();
        return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
    };
    // Radio drops the followed song, so its row changes no longer trigger updates. Blank ids count
    // as none.
    follow(current_, playing.isRadioMode ? std::nullopt : trimmed(playing.currentSongId));
    follow(next_, trimmed(snapshot.upcomingItemId()));

    const QSet<QString> hosts = deps_.serverHosts.value();
    const IntegrationPolicy policy = deps_.integrationPolicy.value();
    auto radioArtAllowed = [&](const QUrl& url) {
        return policy.allowsUrl(url, hosts, IntegrationFeature::radioNowPlaying);
    };
    // The id can be ignored because follow has just pointed current_ at that same song.
    auto currentCover = [this](const QString&) { return coverOf(current_); };
    const std::optional<QString> source = playingArtworkSource(playing, currentCover, radioArtAllowed);

    std::optional<QString> nextSource;
    const SongCoverLookup nextCover = coverOf(next_);
    const QString cover = nextCover.coverArt.value_or(QString()).trimmed();
    if (!cover.isEmpty()) {
        nextSource = QStringLiteral("id:") + cover;
        // Neighbouring songs often share a cover: if both give "id:x", the playing source already
        // loads it and nothing is left to prefetch.
        if (nextSource == source) {
            nextSource.reset();
        }
    }
    // The playing source goes first: it marks the current seed as loading, which holds back the
    // prefetch that setNextSource would otherwise start ahead of it.
    accent_.setPlayingSource(source);
    accent_.setNextSource(nextSource);
}

void DynamicAccentSources::updateFetchAllowed()
{
    const AppSettingsCell& settings = deps_.appSettings;
    // Until the settings model exists, prefetching on mobile data counts as allowed; being offline
    // still blocks it.
    const bool prefetchOnMobile = !settings.hasModel() || settings.model().prefetchNextOnMobileData();
    accent_.setFetchAllowed(
        coverColourFetchAllowed(prefetchOnMobile, deps_.networkType.value(), deps_.nativeNetworkMetered.value()));
}

} // namespace tarlo

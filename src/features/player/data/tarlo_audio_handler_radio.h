#pragma once

#include "common/required_hook.h"
#include "features/player/data/tarlo_playback_lanes.h"
#include "features/player/domain/playback_types.h"
#include "features/player/domain/radio_station_metadata.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tarlo {

class ExternalHttpClient;
class PlaybackDeck;
class RadioMetadataService;
struct TarloPlaybackTimeouts;

// Internet radio: one live station on the main deck, shown as a single queue
// item whose title, artist and artwork follow the station's now-playing
// metadata.
class InternetRadio : public QObject {
public:
    struct Deps {
        const TarloPlaybackTimeouts& timeouts;
        // The deck the station plays on and the metadata service listens to.
        RequiredHook<PlaybackDeck*()> mainDeck;
        RequiredHook<bool(const QUrl&)> isArtworkUrlAllowed;
        RequiredHook<bool()> isRadioNowPlayingAllowed;
        RequiredHook<std::unique_ptr<ExternalHttpClient>()> createRadioMetadataClient;
        RequiredHook<bool()> isDisposed;
        // Fails once the engine has gone.
        RequiredHook<QCoro::Task<void>()> awaitReady;
        RequiredHook<int()> loadGeneration;
        RequiredHook<void(int generation, bool failed)> finishQueueLoad;
        // A timed call of the main deck under the load generation.
        RequiredHook<QCoro::Task<void>(std::function<QCoro::Task<void>()> operation, int generation, QString label,
                                       std::chrono::milliseconds timeout)>
            runPlayerOperation;
        // The current speed and pitch written again after the deck changed hands.
        RequiredHook<QCoro::Task<void>()> syncAdjustments;
        // The song queue gives way to the station: emptied, its loop mode off
        // (written to the deck).
        RequiredHook<QCoro::Task<void>()> clearQueueForStation;
        // The current play ends.
        RequiredHook<void()> endCurrentPlay;
        RequiredHook<QCoro::Task<void>()> playWithFocus;
        // The one item of the media session's queue (none: an empty queue).
        RequiredHook<void(std::optional<PlaybackQueueItem> item)> showSingleItem;
        // The current item, unless a queue change holds its own on show.
        RequiredHook<void(PlaybackQueueItem item)> showNowPlaying;
        RequiredHook<void()> publishSnapshot;
        // The reconnect of a station that is no longer played.
        RequiredHook<void()> forgetRecovery;
        // A station that could not be started gives the deck back.
        RequiredHook<QCoro::Task<void>(OperationToken token)> abandonStation;
        RequiredHook<QCoro::Task<void>(OperationToken token, QString reason)> restoreSavedQueueIfEmpty;
    };

    explicit InternetRadio(Deps deps);
    ~InternetRadio() override;

    static PlaybackQueueItem stationItem(const RadioStationMetadata& station);

    const std::optional<RadioStationMetadata>& station() const { return station_; }
    bool isPlaying() const { return station_.has_value(); }
    // The station is played no more; its metadata lookups stop.
    void clearStation();
    // The station is dropped as it is (an abandoned reconnect stopped its metadata itself).
    void forgetStation() { station_.reset(); }
    // The station's item as the media session's one queue item and current item.
    void showStationItem();

    // ---- now-playing metadata
    RadioMetadataService* metadataService() const { return metadata_.get(); }
    // Made anew for the current main deck, starting from the source the old one used.
    void createMetadataService();
    void restartMetadata();
    void startMetadata(RadioMetadataSource initialSource = RadioMetadataSource::none);
    void stopMetadata();
    void disposeMetadata();
    void refreshNowPlaying() { updateNowPlaying(std::nullopt, std::nullopt, std::nullopt); }
    // Missing fields keep their values unless `replaceMetadata`; artwork that
    // is not an allowed hosted http(s) URL is dropped.
    void updateNowPlaying(std::optional<QString> title, std::optional<QString> artist, std::optional<QString> artUrl,
                          bool replaceMetadata = false);

    // ---- main-lane work of a station start and stop
    QCoro::Task<void> startWork(OperationToken token, int generation, RadioStationMetadata station);
    QCoro::Task<void> stopWork(OperationToken token, int generation);
    // After an abandoned station: the deck emptied and the saved queue back.
    QCoro::Task<void> leaveDeck(OperationToken token);

    // The "radio" map of the engine's diagnostics; none without a station.
    QVariant diagnostics(const std::optional<PlaybackQueueItem>& currentItem) const;

private:
    Deps deps_;
    std::optional<RadioStationMetadata> station_;
    std::unique_ptr<RadioMetadataService> metadata_;
};

} // namespace tarlo

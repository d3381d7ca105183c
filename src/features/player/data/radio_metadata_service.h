#pragma once

#include "api/external_http_client.h"
#include "audio/player/audio_player_types.h"
#include "common/required_hook.h"
#include "features/player/domain/radio_station_metadata.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tarlo {

class PlaybackDeck;

// Now-playing answers are small; anything larger is refused.
inline constexpr qint64 kRadioNowPlayingBodyLimit = 1024 * 1024;

// What the service needs around it.
struct RadioMetadataServiceInputs {
    // Receives (title, artist, artUrl, replaceMetadata).
    RequiredHook<void(std::optional<QString>, std::optional<QString>, std::optional<QString>, bool)> updateNowPlaying;
    // The deck whose stream titles are read.
    PlaybackDeck* player = nullptr;
    // The client for the now-playing requests, built with
    // `RadioMetadataService::httpOptions()`. Owned by the service.
    std::unique_ptr<ExternalHttpClient> http;
    // Whether radio now-playing lookups are allowed now.
    RequiredHook<bool()> allowed;
    std::chrono::milliseconds pollInterval{5000};
    std::chrono::milliseconds deadStreamInterval{30000};
};

// Follows what an internet radio station plays: AzuraCast's now-playing
// endpoint when the station has one and lookups are allowed, else the
// stream's own ICY title.
class RadioMetadataService : public QObject {
    Q_OBJECT
public:
    explicit RadioMetadataService(RadioMetadataServiceInputs inputs, QObject* parent = nullptr);
    // Connect 10 s, send 5 s, receive 10 s, bodies up to 1 MiB.
    static ExternalHttpOptions httpOptions();
    ~RadioMetadataService() override;

    void start(std::optional<QString> baseUrl, QString stationId, std::optional<QString> shortName,
               RadioMetadataSource initialMetadataSource = RadioMetadataSource::none);
    void reevaluate();
    void stop();
    void dispose();
    RadioMetadataSource source() const { return source_; }

    // Read by tests.
    bool gaveUp() const { return gaveUp_; }
    bool deadStream() const { return dead_; }
    std::optional<std::chrono::milliseconds> pollPeriod() const;

private:
    void startPolling(std::chrono::milliseconds period);
    QCoro::Task<void> poll();
    void countFailure(int generation);
    void checkDeadStream(const std::optional<QString>& title);
    void applyIcy(const std::optional<IcyMetadata>& metadata);
    std::optional<IcyMetadata> playerIcy() const;

    RadioMetadataServiceInputs inputs_;
    QPointer<PlaybackDeck> player_;
    std::unique_ptr<QTimer> pollTimer_;
    QMetaObject::Connection icySubscription_;
    std::optional<IcyMetadata> lastSeenIcy_;
    std::optional<QString> stationId_;
    std::optional<QString> baseUrl_;
    std::optional<QString> shortName_;
    bool gaveUp_ = false;
    int generation_ = 0;
    std::optional<int> requestGeneration_;
    int failures_ = 0;
    bool succeededOnce_ = false;
    std::optional<IcyMetadata> latestIcy_;
    RadioMetadataSource source_ = RadioMetadataSource::none;
    std::optional<std::optional<QString>> lastTitle_;
    int repeatCount_ = 0;
    bool dead_ = false;
    bool disposed_ = false;
};

} // namespace tarlo

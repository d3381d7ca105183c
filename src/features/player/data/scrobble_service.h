#pragma once

#include "common/completer.h"
#include "common/error_description.h"
#include "common/required_hook.h"
#include "database/rules/scrobble_queue_rules.h"
#include "features/player/data/playback_clock.h"
#include "features/player/domain/playback_types.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace tarlo {

class ListenBrainzApiClient;
class ScrobbleDao;
class SubsonicApiClient;

// What a report says of the played song.
struct ScrobbleTrackPayload {
    std::optional<QString> title;
    std::optional<QString> artist;
    std::optional<QString> album;
    OptMicros duration;

    static std::optional<ScrobbleTrackPayload> fromQueueItem(const std::optional<PlaybackQueueItem>& item);
    bool operator==(const ScrobbleTrackPayload&) const = default;
};

// A ListenBrainz user token, trimmed and never empty.
struct ListenBrainzScrobbleCredentials {
    QString token;
    bool operator==(const ListenBrainzScrobbleCredentials&) const = default;
};

// A ListenBrainz row without a title or an artist: ListenBrainz would refuse it.
class MalformedScrobbleMetadataException : public std::runtime_error, public NamedError {
public:
    MalformedScrobbleMetadataException();
    const char* typeName() const override { return "MalformedScrobbleMetadataException"; }
};

// True when the song has played long enough to count: a positive duration
// and a position of at least min(half the duration, 240 s), in whole ms.
bool meetsScrobbleThreshold(OptMicros duration, Micros position);

// What the playback engine tells of plays.
class ScrobbleService {
public:
    virtual ~ScrobbleService() = default;
    virtual QCoro::Task<void> queueNowPlaying(QString sessionKey, QString songId,
                                              std::optional<ScrobbleTrackPayload> payload) = 0;
    virtual QCoro::Task<void> queueSubmission(QString sessionKey, QString songId,
                                              std::optional<ScrobbleTrackPayload> payload) = 0;
    virtual QCoro::Task<void> flushDue(std::function<bool()> shouldStop = {}, bool submissionsOnly = false) = 0;
};

// Reports plays to the signed-in server and to ListenBrainz through the
// scrobble queue: rows survive restarts and failed sends come back after a
// back-off until they expire.
class DatabaseScrobbleService : public QObject, public ScrobbleService {
    Q_OBJECT
public:
    struct Options {
        std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
    };

    struct Inputs {
        ScrobbleDao* dao = nullptr;
        RequiredHook<std::shared_ptr<SubsonicApiClient>()> subsonicClient;
        // The scrobbleEnabled setting (on while the settings are not loaded).
        RequiredHook<bool()> serverScrobblingEnabled;
        // None when the policy does not allow ListenBrainz scrobbling or no
        // token is stored; fails with CredentialReadException.
        RequiredHook<QCoro::Task<std::optional<ListenBrainzScrobbleCredentials>>()> listenBrainzCredentials;
        RequiredHook<ListenBrainzApiClient*()> listenBrainzClient;
        // ListenBrainz refused the token: mark it invalid, scrobbling off.
        RequiredHook<QCoro::Task<void>()> onInvalidToken;
        // Not offline and no network reconciliation running.
        RequiredHook<bool()> networkAvailable;
        Options options;
        // The flush and retry timers; defaults to Qt timers.
        std::shared_ptr<PlaybackClock> clock;
        // The server signed in when the service is made (none while the
        // configuration is still being read): the queued rows are its own,
        // so the first change after it drops them.
        std::optional<QString> signedInServer;
    };

    static constexpr std::chrono::milliseconds kFlushInterval{30'000};
    static constexpr std::chrono::milliseconds kLockedRetry{2'000};

    explicit DatabaseScrobbleService(Inputs inputs, QObject* parent = nullptr);
    ~DatabaseScrobbleService() override;

    QCoro::Task<void> queueNowPlaying(QString sessionKey, QString songId,
                                      std::optional<ScrobbleTrackPayload> payload) override;
    QCoro::Task<void> queueSubmission(QString sessionKey, QString songId,
                                      std::optional<ScrobbleTrackPayload> payload) override;
    QCoro::Task<void> queueScrobble(qint64 lifetimeSeconds, QString sessionKey, QString songId, bool submission,
                                    std::optional<ScrobbleTrackPayload> payload);
    QCoro::Task<void> flushDue(std::function<bool()> shouldStop = {}, bool submissionsOnly = false) override;

    QCoro::Task<void> start();
    void dispose();
    // After a sign-out: the timers and the ListenBrainz rate limit of the old
    // session go, and the service starts again. The last server stays known,
    // so rows a failed clean-up left behind are still dropped at a sign-in
    // elsewhere.
    QCoro::Task<void> restartForNextSession();

    // The queue holds no server: when the signed-in server changes, the
    // queued server rows belong to the old one and are dropped. The first
    // server named is taken as the one the rows belong to; none (signed
    // out) keeps the last one. Inputs::signedInServer names the first.
    QCoro::Task<void> setSignedInServer(std::optional<QString> serverKey);

    bool flushTimerActive() const { return flushTimer_ && flushTimer_->isActive(); }
    bool retryTimerActive() const { return retryTimer_ && retryTimer_->isActive(); }
    std::optional<QDateTime> listenBrainzRateLimitEnd() const { return rateLimitEnd_; }

private:
    QCoro::Task<void> flushRows(std::function<bool()> shouldStop, bool submissionsOnly);
    QCoro::Task<bool> sendRow(ScrobbleQueueTableData row, std::shared_ptr<SubsonicApiClient> subsonic);
    QCoro::Task<std::optional<ListenBrainzScrobbleCredentials>> readCredentials(bool* readFailed);
    QCoro::Task<void> synchroniseTimer();
    void startFlushTimer();
    void armFlushTimer();
    QDateTime now() const;
    bool serverScrobbling() const;

    Inputs inputs_;
    std::shared_ptr<PlaybackClock> clock_;
    std::unique_ptr<PlaybackTimer> flushTimer_;
    std::unique_ptr<PlaybackTimer> retryTimer_;
    bool flushTimerWanted_ = false;
    std::optional<QDateTime> rateLimitEnd_;
    bool flushing_ = false;
    bool started_ = false;
    std::optional<QString> serverKey_;
    // Bumped by every server change: a flush that began before it sends no
    // more server rows.
    int serverGeneration_ = 0;
    // The deletion of the old server's rows while it runs.
    std::optional<Completer<Unit>> serverPurge_;
    bool purgeOutstanding_ = false;
};

} // namespace tarlo

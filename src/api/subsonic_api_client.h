#pragma once

#include "api/models/browse_models.h"
#include "api/models/lyrics_models.h"
#include "api/search_result3.h"
#include "api/subsonic_endpoints.h"
#include "api/subsonic_auth.h"
#include "api/subsonic_http_client.h"
#include "api/subsonic_interceptors.h"
#include "api/sync_request_scope.h"
#include "common/app_constants.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace tarlo {

inline constexpr qint64 kSyncResponseByteLimit = 16 * 1024 * 1024;

struct SubsonicApiClientOptions {
    bool enableLogging = true;
    std::optional<QString> identityUrl;
    std::optional<int> maxConnectionsPerHost;
    std::function<void()> onTransportFailure;
    std::function<bool()> readSupportsSonicSimilarity;
    std::function<void(NetworkUsageCategory category, qint64 bytes, const QString& operation)> reportNetworkUsage;
    QStringList serverUrls;
    // Per-install secret (kept in the keyring by the caller) under which the
    // identity key is an HMAC; without one a per-process random key is used.
    QByteArray identitySecret;
    // Shared network access; the client makes its own when none is given.
    QNetworkAccessManager* network = nullptr;
    QByteArray userAgent = AppConstants::userAgent().toUtf8();
    SubsonicHttpTimeouts timeouts;
    SubsonicRetryInterceptor::Backoff backoff;
    SubsonicLogSink logSink = appLoggerSink();
};

// Per-call options of every endpoint. `scope` is the sync run's request
// scope, passed down explicitly; outside a sync run it stays null.
struct SubsonicCallOptions {
    std::optional<CancellationToken> cancelToken;
    bool disableRetry = false;
    std::optional<qint64> maxResponseBytes;
    SyncRequestScope* scope = nullptr;
};

enum class AnnotationItemType { song, album, artist };

// The one object through which the application talks to the signed-in
// Subsonic server. Used from the UI event loop only.
class SubsonicApiClient {
public:
    SubsonicApiClient(SubsonicAuthConfig authConfig, const QString& baseUrl, SubsonicApiClientOptions options = {});
    ~SubsonicApiClient();
    SubsonicApiClient(const SubsonicApiClient&) = delete;
    SubsonicApiClient& operator=(const SubsonicApiClient&) = delete;

    const SubsonicAuthConfig& authConfig() const { return authConfig_; }
    const QUrl& baseUrl() const;
    const QString& identityKey() const { return identityKey_; }
    const QStringList& serverUrls() const { return options_.serverUrls; }

    // --- request pipeline ---
    QUrl restUri(const QString& path, const QueryParams& params = {}) const;
    QCoro::Task<QJsonObject> getJson(QString path, QueryParams query = {}, SubsonicCallOptions options = {});
    QCoro::Task<QJsonObject> getJson(SubsonicEndpoint endpoint, QueryParams query = {},
                                     SubsonicCallOptions options = {});

    static QJsonObject unwrapEnvelope(const QJsonValue& body);
    static std::exception_ptr subsonicErrorFor(std::optional<int> code, const std::optional<QString>& message,
                                               std::optional<int> httpStatus = std::nullopt);
    static std::exception_ptr mapTransportError(const SubsonicTransportFailure& failure);
    static qint64 estimateResponseBytes(const SubsonicHttpResponse& response, qint64 received);
    void reportResponseBytes(const QString& path, qint64 bytes) const;
    static ServerFingerprint readServerFingerprint(const QJsonObject& envelope);
    static QString annotationIdParameter(const QString& itemType);

    void close(bool force = false);

    // --- media URLs (fetched by the player, downloads and image cache) ---
    QUrl coverArtUrl(const QString& coverArtId, std::optional<int> size = std::nullopt) const;
    QUrl streamUri(const QString& songId, const std::optional<QString>& format = std::nullopt,
                   std::optional<int> maxBitRate = std::nullopt,
                   std::optional<int> timeOffsetSeconds = std::nullopt) const;
    QUrl downloadUri(const QString& songId) const;
    QUrl coverArtRequestUri(const QUrl& request) const;

    // --- endpoints ---
    QCoro::Task<QString> ping(SubsonicCallOptions options = {});
    QCoro::Task<Album> getAlbum(QString id, SubsonicCallOptions options = {});
    QCoro::Task<Artist> getArtist(QString id, SubsonicCallOptions options = {});
    QCoro::Task<Playlist> getPlaylist(QString id, SubsonicCallOptions options = {});
    QCoro::Task<QList<Playlist>> getPlaylists(SubsonicCallOptions options = {});
    QCoro::Task<StarredContent> getStarred2(SubsonicCallOptions options = {});
    QCoro::Task<QList<Album>> getAlbumList2(QString type, int size, int offset = 0, SubsonicCallOptions options = {});
    QCoro::Task<QList<Artist>> getArtists(SubsonicCallOptions options = {});
    QCoro::Task<Indexes> getIndexes(std::optional<QDateTime> ifModifiedSince = std::nullopt,
                                    SubsonicCallOptions options = {});
    QCoro::Task<ScanStatus> getScanStatus(SubsonicCallOptions options = {});
    QCoro::Task<SearchResult3> search3(QString query, int artistCount, int albumCount, int songCount,
                                       int songOffset = 0, SubsonicCallOptions options = {});
    QCoro::Task<QJsonObject> getSongJson(QString id, SubsonicCallOptions options = {});
    QCoro::Task<Song> getSong(QString id, SubsonicCallOptions options = {});
    QCoro::Task<LyricsList> getLyrics(QString artist, QString title, SubsonicCallOptions options = {});
    QCoro::Task<LyricsList> getLyricsBySongId(QString id, SubsonicCallOptions options = {});
    QCoro::Task<QList<Song>> getInstantMix(QString id, int count, SubsonicCallOptions options = {});
    QCoro::Task<QList<Song>> getSimilarSongs(QString id, int count, SubsonicCallOptions options = {});
    QCoro::Task<QList<Song>> getSimilarSongs2(QString id, int count, SubsonicCallOptions options = {});
    QCoro::Task<QList<Song>> getSonicSimilarTracks(QString id, int count, SubsonicCallOptions options = {});
    QCoro::Task<QList<Song>> similarSongsOf(QString id, SubsonicCallOptions options = {});
    QCoro::Task<void> star(QString id, QString itemType, SubsonicCallOptions options = {});
    QCoro::Task<void> unstar(QString id, QString itemType, SubsonicCallOptions options = {});
    // `itemType` ("song" or "album") tells where a lost answer is read back.
    QCoro::Task<void> setRating(QString id, int rating, SubsonicCallOptions options = {},
                                QString itemType = QStringLiteral("song"));
    QCoro::Task<void> scrobble(QString id, bool submission, QDateTime time, SubsonicCallOptions options = {});
    QCoro::Task<AlbumInfo> getAlbumInfo2(QString id, SubsonicCallOptions options = {});
    QCoro::Task<ArtistInfo> getArtistInfo2(QString id, SubsonicCallOptions options = {});
    QCoro::Task<ServerCapabilities> getOpenSubsonicExtensions(SubsonicCallOptions options = {});
    QCoro::Task<Playlist> createPlaylist(QString name, QStringList songIds, SubsonicCallOptions options = {});
    QCoro::Task<void> replacePlaylistSongs(QString playlistId, QStringList songIds, SubsonicCallOptions options = {});
    QCoro::Task<Playlist> updatePlaylist(QString playlistId, std::optional<QString> name = std::nullopt,
                                         QStringList songIdsToAdd = {}, QList<int> songIndexesToRemove = {},
                                         SubsonicCallOptions options = {});
    QCoro::Task<void> deletePlaylist(QString id, SubsonicCallOptions options = {});
    QCoro::Task<QList<InternetRadioStation>> getInternetRadioStations(SubsonicCallOptions options = {});
    QCoro::Task<void> createInternetRadioStation(QString name, QString streamUrl,
                                                 std::optional<QString> homePageUrl = std::nullopt,
                                                 SubsonicCallOptions options = {});
    QCoro::Task<void> updateInternetRadioStation(QString id, QString name, QString streamUrl,
                                                 std::optional<QString> homePageUrl = std::nullopt,
                                                 SubsonicCallOptions options = {});
    QCoro::Task<void> deleteInternetRadioStation(QString id, SubsonicCallOptions options = {});
    QCoro::Task<bool> isAdminUser(QString username, SubsonicCallOptions options = {});

private:
    // The answer's bytes as Qt's JSON; nothing when they are no JSON.
    using BodyReader = std::function<std::optional<QJsonValue>(const QByteArray& body)>;
    QCoro::Task<QJsonObject> getJson(QString path, QueryParams query, SubsonicCallOptions options, BodyReader read);

    // How a change is checked when its answer is lost: the item read back
    // through `endpoint` (its id under `idKey`, the object under `objectKey`)
    // shows whether the server made it.
    struct ChangeReadBack {
        SubsonicEndpoint endpoint;
        QString idKey;
        QString id;
        QString objectKey;
        // Whether the item shows the change; none when it cannot tell.
        std::function<std::optional<bool>(const QJsonObject&)> holds;
    };
    static ChangeReadBack annotationReadBack(const QString& id, const QString& itemType,
                                             std::function<std::optional<bool>(const QJsonObject&)> holds);
    // Sends the change once. A lost answer is settled by the read-back when
    // there is one: made passes, not made throws SubsonicConnectionException;
    // otherwise SubsonicWriteOutcomeUnknownException reaches the caller. A
    // generic refusal passes when the item shows the change already.
    QCoro::Task<void> sendChange(SubsonicEndpoint endpoint, QueryParams query, SubsonicCallOptions options,
                                 std::optional<ChangeReadBack> readBack);

    SubsonicAuthConfig authConfig_;
    SubsonicApiClientOptions options_;
    QString identityKey_;
    std::unique_ptr<QNetworkAccessManager> ownNetwork_;
    std::unique_ptr<SubsonicHttpClient> http_;
};

// The code of a failed envelope's "error" as the client reads it: a number
// cut to an integer; none when absent, not a number or out of range.
std::optional<int> subsonicErrorCodeOf(const QJsonObject& envelope);

} // namespace tarlo

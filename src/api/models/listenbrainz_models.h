#pragma once

#include "api/models/song.h"
#include "database/tables/songs_table.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QStringList>

#include <optional>

namespace tarlo {

// Readers of ListenBrainz JSPF answers. They never throw: every field may be
// missing, of another type or in one of several known places. Nested
// metadata maps merge in document order, which only the OrderedJson forms
// keep (QJsonObject sorts its keys): the client parses bodies with
// parseOrderedJsonUtf8 and passes them on as they are.
struct ListenBrainzPlaylistTrack {
    QString title;
    std::optional<QString> creator;
    std::optional<QString> album;
    std::optional<qint64> durationMs;
    QStringList identifiers;
    std::optional<QString> recordingMbid;
    std::optional<QString> recordingMsid;
    std::optional<QString> image;

    static ListenBrainzPlaylistTrack fromJson(const OrderedJson& json);
    static ListenBrainzPlaylistTrack fromJson(const QJsonObject& json);
    OrderedJson toJson() const;
    bool operator==(const ListenBrainzPlaylistTrack&) const = default;
};

struct ListenBrainzPlaylist {
    QString identifier;
    QString title;
    std::optional<QString> creator;
    std::optional<QString> annotation;
    std::optional<QDateTime> date;
    std::optional<QString> image;
    std::optional<QString> isPublic;
    std::optional<QString> sourcePatch;
    QStringList collaborators;
    QList<ListenBrainzPlaylistTrack> tracks;
    QJsonObject json;

    static ListenBrainzPlaylist fromJson(const OrderedJson& json);
    static ListenBrainzPlaylist fromJson(const QJsonObject& json);
    ListenBrainzPlaylist copyWith(std::optional<QString> newSourcePatch) const;
    bool operator==(const ListenBrainzPlaylist&) const = default;
};

QList<ListenBrainzPlaylist> parseListenBrainzPlaylists(const OrderedJson& response);
QList<ListenBrainzPlaylist> parseListenBrainzPlaylists(const QJsonValue& response);

enum class ListenBrainzRecommendationMatchStatus { pending, matched, ambiguous, unmatched };

struct ListenBrainzResolvedRecommendation {
    ListenBrainzPlaylistTrack track;
    ListenBrainzRecommendationMatchStatus status = ListenBrainzRecommendationMatchStatus::pending;
    std::optional<Song> song;
    // The library's current row of the matched song.
    std::optional<SongsTableData> localSong;
    // localSong by the values of its columns.
    bool operator==(const ListenBrainzResolvedRecommendation& other) const;
};

struct ListenBrainzDiscoverPlaylist {
    ListenBrainzPlaylist playlist;
    QList<ListenBrainzResolvedRecommendation> recommendations;
    bool matchingComplete = false;
    std::optional<QDateTime> searchedAt;

    ListenBrainzDiscoverPlaylist copyWith(std::optional<bool> matchingComplete,
                                          std::optional<QList<ListenBrainzResolvedRecommendation>> recommendations,
                                          std::optional<std::optional<QDateTime>> searchedAt) const;
    QList<Song> playableSongs() const;
    bool operator==(const ListenBrainzDiscoverPlaylist&) const = default;
};

} // namespace tarlo

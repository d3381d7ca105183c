#pragma once

#include "api/models/model_support.h"
#include "common/ordered_json.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <string_view>

namespace tarlo {

struct SongsTableCompanion;
struct SongsTableData;
struct TopAlbumResult;
struct TopArtistResult;

struct ReplayGain {
    std::optional<double> trackGain;
    std::optional<double> albumGain;
    std::optional<double> trackPeak;
    std::optional<double> albumPeak;

    // The members in the order they are read.
    enum Member : quint8 { trackGainMember, albumGainMember, trackPeakMember, albumPeakMember, memberCount };
    using Fields = std::array<model::FieldValue, memberCount>;
    static const char* memberName(Member member);
    static std::optional<Member> memberOf(std::string_view key);

    static ReplayGain fromJson(const QJsonObject& json);
    static ReplayGain fromFields(const Fields& fields);
    OrderedJson toJson() const;
    QString toString() const;
    std::size_t hash() const;
    bool operator==(const ReplayGain&) const = default;
};

// The members of one song object that the song reader looks at, as found in
// an answer and before any reading rule; unknown members are not kept.
struct SongFields {
    // The members in the order the reading rules take them.
    enum Member : quint8 {
        id, title, album, albumId, artist, artistId, track, discNumber, year, duration, bitRate, samplingRate,
        sampleRate, contentType, suffix, size, coverArt, starred, musicBrainzId, userRating, playCount, created,
        isExternal, replayGain, genres, genre, memberCount
    };
    static const char* memberName(Member member);
    static std::optional<Member> memberOf(std::string_view key);

    std::array<model::FieldValue, memberCount> members;
    // The members of "replayGain" when it is an object.
    ReplayGain::Fields gain;
    // Each entry of "genres" when it is a list: the entry itself, or the
    // "name" of an object entry.
    QList<model::FieldValue> genreEntries;

    static SongFields of(const QJsonObject& json);
};

// A song as the server lists it.
struct Song {
    QString id;
    QString title;
    std::optional<QString> album;
    std::optional<QString> albumId;
    std::optional<QString> artist;
    std::optional<QString> artistId;
    std::optional<qint64> track;
    std::optional<qint64> discNumber;
    std::optional<qint64> year;
    std::optional<qint64> duration; // seconds
    std::optional<qint64> bitRate;  // kbit/s
    std::optional<qint64> sampleRate;
    std::optional<QString> contentType;
    std::optional<QString> suffix;
    std::optional<qint64> size;
    std::optional<QString> coverArt;
    std::optional<QDateTime> starred;
    std::optional<QString> musicBrainzId;
    std::optional<qint64> userRating;
    std::optional<qint64> playCount;
    std::optional<QDateTime> created;
    std::optional<bool> isExternal;
    std::optional<ReplayGain> replayGain;
    QStringList genres;

    // Throws SubsonicResponseFormatException for a malformed record.
    static Song fromJson(const QJsonObject& json);
    static Song fromFields(const SongFields& fields);
    OrderedJson toJson() const;
    QString toString() const;
    std::size_t hash() const;
    bool operator==(const Song&) const = default;

    // The song as a songs-table row, to show or play it without storing it.
    SongsTableData toTableData() const;
    // The change set the library sync writes: every column it covers is
    // present, absent values as NULL, so an upsert clears what the server no
    // longer reports.
    SongsTableCompanion toSongsCompanion(const std::optional<QString>& recordingMbidOverride = std::nullopt) const;

    std::optional<TopAlbumResult> topAlbumResult() const;
    std::optional<TopArtistResult> topArtistResult() const;
};

} // namespace tarlo

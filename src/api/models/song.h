#pragma once

#include "common/ordered_json.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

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

    static ReplayGain fromJson(const QJsonObject& json);
    OrderedJson toJson() const;
    QString toString() const;
    std::size_t hash() const;
    bool operator==(const ReplayGain&) const = default;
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

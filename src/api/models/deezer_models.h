/*
 * Value types for catalogue artists, albums and tracks, each with a JSON reader, a writer and
 * memberwise equality. A track holds an artist and perhaps an album, and an album perhaps an
 * artist, so the structs must stay declared in this order: std::optional and plain members need
 * complete types.
 */
#pragma once

#include "common/ordered_json.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace tarlo {

// Records of the public music catalogue. The readers never throw: a missing
// or unusable value takes the field's default.
struct DeezerArtist {
    // 0 stands for an id that was missing or unreadable.
    qint64 id = 0;
    QString name;
    std::optional<QString> pictureSmall;
    std::optional<QString> pictureMedium;
    std::optional<QString> pictureBig;
    std::optional<QString> pictureXl;
    std::optional<qint64> albumCount;
    std::optional<qint64> fanCount;

    static DeezerArtist fromJson(const QJsonObject& json);
    OrderedJson toJson() const;
    bool operator==(const DeezerArtist&) const = default;
};

struct DeezerAlbum {
    qint64 id = 0;
    QString title;
    std::optional<QString> coverSmall;
    std::optional<QString> coverMedium;
    std::optional<QString> coverBig;
    std::optional<QString> coverXl;
    std::optional<QString> releaseDate;
    std::optional<QString> recordType;
    std::optional<qint64> trackCount;
    // Unset when the album's JSON has no artist object, unlike DeezerTrack::artist, which then
    // holds a default record.
    std::optional<DeezerArtist> artist;

    static DeezerAlbum fromJson(const QJsonObject& json);
    OrderedJson toJson() const;
    bool operator==(const DeezerAlbum&) const = default;
};

struct DeezerTrack {
    qint64 id = 0;
    QString title;
    std::optional<QString> titleShort;
    std::optional<QString> titleVersion;
    std::optional<QString> isrc;
    std::optional<qint64> duration; // seconds
    std::optional<qint64> rank;
    DeezerArtist artist;
    std::optional<DeezerAlbum> album;
    std::optional<double> bpm;
    std::optional<QString> releaseDate;
    // Three states: true, false and not stated.
    std::optional<bool> explicitLyrics;

    static DeezerTrack fromJson(const QJsonObject& json);
    OrderedJson toJson() const;
    bool operator==(const DeezerTrack&) const = default;
};

} // namespace tarlo

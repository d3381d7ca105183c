#pragma once

#include "common/ordered_json.h"
#include "database/tables/external_lyrics_cache_table.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace tarlo {

struct LyricLine {
    std::optional<qint64> start;    // ms from the start of the song
    std::optional<qint64> duration; // ms
    std::optional<QString> value;

    static LyricLine fromJson(const QJsonObject& json);
    OrderedJson toJson() const;
    QString toString() const;
    std::size_t hash() const;
    bool operator==(const LyricLine&) const = default;
};

struct StructuredLyrics {
    std::optional<QString> lang;
    std::optional<bool> synced;
    QList<LyricLine> line;

    static StructuredLyrics fromJson(const QJsonObject& json);
    OrderedJson toJson() const;
    QString toString() const;
    std::size_t hash() const;
    bool operator==(const StructuredLyrics&) const = default;
};

struct LyricsList {
    QList<StructuredLyrics> structuredLyrics;
    std::optional<QString> value; // unstructured lyrics

    static LyricsList fromJson(const QJsonObject& json);
    OrderedJson toJson() const;
    QString toString() const;
    std::size_t hash() const;
    bool operator==(const LyricsList&) const = default;
};

// LRC text to one synced set of lines; nothing when no line has a time tag.
std::optional<LyricsList> parseLrcLyrics(const std::optional<QString>& text);
// The other way: "[mm:ss.cc]text" lines joined by line feeds, trimmed (a line
// without a start stands at 0).
QString serverSyncedLyricsText(const QList<LyricLine>& lines);

enum class LyricsSource { lrclibPlain, lrclibSynced, serverPlain, serverSynced };

struct LyricsResolution {
    LyricsList lyrics;
    LyricsSource source = LyricsSource::serverPlain;
    bool instrumental = false;

    static std::optional<LyricsResolution> fromCacheRow(const ExternalLyricsCacheTableData& row);
    bool operator==(const LyricsResolution&) const = default;
};

} // namespace tarlo

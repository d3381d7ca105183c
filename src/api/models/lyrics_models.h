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
    // The plain value when it is not blank, else the non-blank line values of
    // every set joined by line feeds.
    QString plainText() const;
    bool operator==(const LyricsList&) const = default;
};

// LRC text to one synced set of lines; nothing when no line has a time tag.
std::optional<LyricsList> parseLrcLyrics(const std::optional<QString>& text);
// Server lyrics that are LRC text served as plain (a .txt file or a tag):
// when no set is synced and every non-blank line of the plain text carries a
// time tag, the synced set of that text; otherwise the lyrics unchanged.
LyricsList lrcPlainAsSynced(const LyricsList& lyrics);
// The other way: "[mm:ss.cc]text" lines joined by line feeds, trailing space
// removed (a line without a start stands at 0).
QString formatLrc(const QList<LyricLine>& lines);

enum class LyricsSource { serverSynced, serverPlain, lrclibSynced, lrclibPlain };
// The stored value name ("serverSynced") and the text form ("LyricsSource.serverSynced").
QString lyricsSourceName(LyricsSource source);
QString lyricsSourceText(LyricsSource source);

// Synced when the first set has a timed line, plain when it or the plain
// value has text; none for an empty answer.
std::optional<LyricsSource> serverLyricsSource(const LyricsList& lyrics);
inline bool hasServerLyrics(const LyricsList& lyrics) { return serverLyricsSource(lyrics).has_value(); }

struct LyricsResolution {
    LyricsList lyrics;
    LyricsSource source = LyricsSource::serverPlain;
    bool instrumental = false;
    // Nothing was found and every source asked answered.
    bool noLyricsFound = false;
    // Plain lyrics only, and LRCLIB (asked successfully) had no synced ones.
    bool syncedLyricsMissing = false;
    bool serverLookupFailed = false;

    static std::optional<LyricsResolution> fromCacheRow(const ExternalLyricsCacheTableData& row);
    // LRCLIB's credit is due: its lyrics with some text.
    bool showsLrclibAttribution() const;
    bool operator==(const LyricsResolution&) const = default;
};

// What LRCLIB is searched with; built only with a non-blank title and artist.
struct LyricsLookup {
    QString title;
    QString artist;
    std::optional<QString> album;
    std::optional<int> durationSeconds;
};

// How one song's lyrics are looked for.
struct LyricsResolveOptions {
    // Server results may be written to the cache.
    bool persist = false;
    qint64 ttlSeconds = 86'400;
    std::optional<LyricsLookup> lookup;
    bool useLrclib = true;
    // Looks again even inside the 7-day failure back-off.
    bool forceSyncedUpgrade = false;
};

} // namespace tarlo

/*
 * Plain value types for answers about browsing and server state, each compared member by member
 * through a defaulted ==. Where fromJson is declared it builds the value from a parsed object,
 * while ArtistInfo, InternetRadioStation, StarredContent and ServerFingerprint have no such reader
 * and are filled in by their users. Optional members keep an absent value apart from an empty one.
 * A member added to a struct joins == at once, so a hash declared beside it must still return
 * equal results for equal objects.
 */
#pragma once

#include "api/models/artist.h"
#include "api/models/playlist.h"

#include <QList>

namespace tarlo {

struct IndexesIndex {
    std::optional<QString> name; // the index letter
    QList<Artist> artists;       // JSON "artist"

    static IndexesIndex fromJson(const QJsonObject& json);
    OrderedJson toJson() const;
    QString toString() const;
    std::size_t hash() const;
    bool operator==(const IndexesIndex&) const = default;
};

struct Indexes {
    std::optional<QDateTime> lastModified;
    QList<IndexesIndex> indexes; // JSON "index"
    QList<Artist> shortcut;
    QList<Artist> child;

    static Indexes fromJson(const QJsonObject& json);
    OrderedJson toJson() const;
    QString toString() const;
    std::size_t hash() const;
    // Compares the lists separately and in order: moving the last shortcut to the front of child
    // makes two values unequal, although artists() returns the same sequence for both.
    bool operator==(const Indexes&) const = default;

    // Every artist: the index letters' in order, then shortcuts, then children.
    QList<Artist> artists() const;
};

struct ScanStatus {
    // A default-constructed status reads as not scanning.
    bool scanning = false;
    std::optional<QDateTime> lastScan;

    static ScanStatus fromJson(const QJsonObject& json);
    bool operator==(const ScanStatus&) const = default;
};

struct AlbumInfo {
    std::optional<QString> notes;
    std::optional<QString> musicBrainzId;
    std::optional<QString> lastFmUrl;
    std::optional<QString> smallImageUrl;
    std::optional<QString> mediumImageUrl;
    std::optional<QString> largeImageUrl;

    static AlbumInfo fromJson(const QJsonObject& json);
    OrderedJson toJson() const;
    QString toString() const;
    std::size_t hash() const;
    bool operator==(const AlbumInfo&) const = default;
};

struct ArtistInfo {
    std::optional<QString> biography;
    std::optional<QString> musicBrainzId;
    std::optional<QString> lastFmUrl;
    std::optional<QString> smallImageUrl;
    std::optional<QString> mediumImageUrl;
    std::optional<QString> largeImageUrl;
    // List equality depends on order, so the same artists in another order make two infos unequal.
    QList<Artist> similarArtists;

    OrderedJson toJson() const;
    QString toString() const;
    std::size_t hash() const;
    bool operator==(const ArtistInfo&) const = default;
};

struct InternetRadioStation {
    QString id;
    QString name;
    // Code that opens the stream has to take the URL from this member, since the text from toJson
    // may lack parts the server needs.
    QString streamUrl;
    std::optional<QString> homePageUrl;

    // URLs are written without user-info or credential parameters.
    OrderedJson toJson() const;
    QString toString() const;
    std::size_t hash() const;
    bool operator==(const InternetRadioStation&) const = default;
};

struct OpenSubsonicExtension {
    QString name;
    QStringList versions;

    static OpenSubsonicExtension fromJson(const QJsonObject& json);
    OrderedJson toJson() const;
    QString toString() const;
    std::size_t hash() const;
    bool operator==(const OpenSubsonicExtension&) const = default;
};

struct ServerCapabilities {
    QList<OpenSubsonicExtension> extensions;

    static ServerCapabilities fromJson(const QJsonObject& json);
    OrderedJson toJson() const;
    QString toString() const;
    std::size_t hash() const;
    bool supportsSonicSimilarity() const;
    bool supportsTranscodeOffset() const;
    bool operator==(const ServerCapabilities&) const = default;
};

struct StarredContent {
    QList<Album> albums;
    QList<Artist> artists;
    QList<Song> songs;
    bool operator==(const StarredContent&) const = default;
};

// What the unauthenticated ping tells about the server.
struct ServerFingerprint {
    std::optional<QString> error; // "<code>:<message>"
    // Not optional, so false covers both a negative answer and no answer at all.
    bool openSubsonic = false;
    std::optional<QString> serverVersion;
    std::optional<QString> type;
    std::optional<QString> version;

    bool operator==(const ServerFingerprint&) const = default;
};

} // namespace tarlo

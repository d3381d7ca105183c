#pragma once

#include "api/models/artist.h"
#include "api/models/browse_models.h"
#include "api/models/lyrics_models.h"
#include "api/models/song.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>

#include <exception>
#include <optional>

namespace tarlo {

// What a lenient reader left out of one answer: an entry that breaks its
// record's reading rules (a required id missing, "abc" for a number, a
// number out of range) is dropped alone and the rest of the answer is kept.
class SkippedEntries {
public:
    explicit SkippedEntries(QString answer)
        : answer_(std::move(answer))
    {
    }

    // The record `read` gives, or none when it breaks the reading rules.
    template <typename Read>
    auto attempt(const char* kind, Read read) -> std::optional<decltype(read())>
    {
        try {
            return read();
        } catch (const std::exception& error) {
            note(kind, error);
            return std::nullopt;
        }
    }
    void note(const char* kind, const std::exception& error);

    int count() const { return count_; }
    // One line for the whole answer, credentials redacted; none when
    // nothing was left out.
    std::optional<QString> summary() const;

private:
    QString answer_;
    int count_ = 0;
    QString firstKind_;
    QString firstReason_;
};

// Each entry read with `read`, in order. With `skipped`, an entry that breaks
// the reading rules is left out and noted; without, it fails the read.
template <typename Record, typename Read>
QList<Record> readEntries(const QList<QJsonObject>& entries, const char* kind, SkippedEntries* skipped, Read read)
{
    QList<Record> out;
    out.reserve(entries.size());
    for (const QJsonObject& entry : entries) {
        if (!skipped) {
            out.append(read(entry));
        } else if (auto record = skipped->attempt(kind, [&] { return read(entry); })) {
            out.append(std::move(*record));
        }
    }
    return out;
}

// Readers between the decoded JSON and the records. The lenient ones skip
// what they cannot use (interactive features); the strict ones refuse an
// answer that could silently drop catalogue data (library sync) with
// SubsonicIncompleteResponseException.

// An object as it is; anything else an empty object.
QJsonObject asMap(const QJsonValue& value);
// A list gives its non-empty objects; a single object a list of one.
QList<QJsonObject> mapList(const QJsonValue& value);
QList<QJsonObject> strictMapList(const QJsonValue& value);
QJsonArray jsonArrayOf(const QList<QJsonObject>& objects);
QJsonObject requireSnapshot(const QJsonObject& envelope, const QString& key);
void requireExplicitDetail(const QJsonObject& detail, const QString& key);
std::optional<qint64> intValueOf(const QJsonValue& value);
QList<Artist> similarArtistsOf(const QJsonValue& value, SkippedEntries* skipped = nullptr);
// The songs of a lenient list ("song" of search3, the similar songs, ...).
QList<Song> songListOf(const QJsonValue& value, SkippedEntries* skipped = nullptr);
// A lyrics answer: a structured set or a line that breaks the rules is left
// out alone, an unusable "value" reads as none.
LyricsList lyricsListOf(const QJsonObject& json, SkippedEntries* skipped = nullptr);
OpenSubsonicExtension extensionFromJson(const QJsonObject& json);
std::optional<InternetRadioStation> radioStationFromJson(const QJsonObject& json);

// The decoded body; bytes that are not UTF-8 read as U+FFFD, so one bad byte
// in one title does not lose the whole answer. Nothing when it is still no
// JSON (a truncated body, an HTML page).
std::optional<QJsonValue> parseResponseBody(const QByteArray& body);

// Readers of unwrapped envelopes, for the lenient endpoints.
// "albumInfo" as servers answer getAlbumInfo2, else "albumInfo2".
AlbumInfo albumInfoFromEnvelope(const QJsonObject& envelope);
// Lists that servers send as a single object are read as lists of one, and
// song- or folder-shaped "child" entries (no "name") are left out.
Indexes indexesFromEnvelope(const QJsonObject& envelope, SkippedEntries* skipped = nullptr);
// "adminRole" as a truth value or its text form ("true", any case).
bool adminRoleOf(const QJsonObject& envelope);

} // namespace tarlo

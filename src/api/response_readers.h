#pragma once

#include "api/models/artist.h"
#include "api/models/browse_models.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>

#include <optional>

namespace tarlo {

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
QList<Artist> similarArtistsOf(const QJsonValue& value);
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
Indexes indexesFromEnvelope(const QJsonObject& envelope);
// "adminRole" as a truth value or its text form ("true", any case).
bool adminRoleOf(const QJsonObject& envelope);

} // namespace tarlo

#pragma once

#include "api/models/artist.h"
#include "api/models/browse_models.h"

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
QJsonObject requireSnapshot(const QJsonObject& envelope, const QString& key);
void requireExplicitDetail(const QJsonObject& detail, const QString& key);
std::optional<qint64> intValueOf(const QJsonValue& value);
QList<Artist> similarArtistsOf(const QJsonValue& value);
OpenSubsonicExtension extensionFromJson(const QJsonObject& json);
std::optional<InternetRadioStation> radioStationFromJson(const QJsonObject& json);

} // namespace tarlo

#include "api/response_readers.h"

#include "api/models/model_support.h"
#include "api/subsonic_exception.h"

#include <QJsonArray>
#include <QSet>

#include <cmath>

namespace tarlo {

QJsonObject asMap(const QJsonValue& value)
{
    return value.isObject() ? value.toObject() : QJsonObject();
}

QList<QJsonObject> mapList(const QJsonValue& value)
{
    QList<QJsonObject> out;
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        out.reserve(array.size());
        for (const QJsonValue& element : array) {
            QJsonObject map = asMap(element);
            if (!map.isEmpty()) {
                out.append(std::move(map));
            }
        }
        return out;
    }
    QJsonObject map = asMap(value);
    if (!map.isEmpty()) {
        out.append(std::move(map));
    }
    return out;
}

QList<QJsonObject> strictMapList(const QJsonValue& value)
{
    QList<QJsonObject> out;
    if (value.isUndefined() || value.isNull()) {
        return out;
    }
    const QJsonArray array = value.isArray() ? value.toArray() : QJsonArray{value};
    out.reserve(array.size());
    for (const QJsonValue& element : array) {
        if (!element.isObject() || element.toObject().isEmpty()) {
            throw SubsonicIncompleteResponseException(QStringLiteral("Snapshot contains invalid entries."), false);
        }
        out.append(element.toObject());
    }
    return out;
}

QJsonObject requireSnapshot(const QJsonObject& envelope, const QString& key)
{
    const QJsonValue value = envelope.value(key);
    if (!value.isObject()) {
        throw SubsonicIncompleteResponseException(QStringLiteral("Missing or invalid %1 snapshot.").arg(key), false);
    }
    return value.toObject();
}

std::optional<qint64> intValueOf(const QJsonValue& value)
{
    if (value.isDouble()) {
        const double number = value.toDouble();
        if (!std::isfinite(number)) {
            return std::nullopt;
        }
        return static_cast<qint64>(std::trunc(number));
    }
    if (value.isString()) {
        const QString text = value.toString().trimmed();
        bool ok = false;
        const qint64 whole = text.toLongLong(&ok);
        if (ok) {
            return whole;
        }
        const double number = text.toDouble(&ok);
        if (ok && std::isfinite(number)) {
            return static_cast<qint64>(std::trunc(number));
        }
    }
    return std::nullopt;
}

void requireExplicitDetail(const QJsonObject& detail, const QString& key)
{
    const QJsonValue value = detail.value(key);
    if (!value.isUndefined() && !value.isNull()) {
        return;
    }
    if (intValueOf(detail.value(QLatin1String("songCount"))) == 0) {
        return;
    }
    throw SubsonicIncompleteResponseException(
        QStringLiteral("Detail omitted %1 entries without an explicit zero count.").arg(key), false);
}

QList<Artist> similarArtistsOf(const QJsonValue& value)
{
    QList<Artist> artists;
    if (value.isArray()) {
        for (const QJsonObject& entry : mapList(value)) {
            artists.append(Artist::fromJson(entry));
        }
    } else if (value.isObject()) {
        const QList<QJsonObject> nested = mapList(value.toObject().value(QLatin1String("artist")));
        if (!nested.isEmpty()) {
            for (const QJsonObject& entry : nested) {
                artists.append(Artist::fromJson(entry));
            }
        } else {
            artists.append(Artist::fromJson(value.toObject()));
        }
    }
    QList<Artist> unique;
    QSet<QString> seen;
    for (Artist& artist : artists) {
        const QString key = artist.id.trimmed().toLower();
        if (key.isEmpty() || seen.contains(key)) {
            continue;
        }
        seen.insert(key);
        unique.append(std::move(artist));
    }
    return unique;
}

OpenSubsonicExtension extensionFromJson(const QJsonObject& json)
{
    QJsonObject copy = json;
    QJsonArray versions;
    const QJsonValue raw = json.value(QLatin1String("versions"));
    if (raw.isArray()) {
        for (const QJsonValue& element : raw.toArray()) {
            if (element.isString()) {
                versions.append(element.toString());
            } else if (element.isDouble()) {
                const double number = element.toDouble();
                versions.append(number == std::trunc(number) ? QString::number(static_cast<qint64>(number))
                                                             : QString::number(number));
            } else if (element.isBool()) {
                versions.append(element.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
            } else {
                versions.append(QStringLiteral("null"));
            }
        }
    }
    copy.insert(QLatin1String("versions"), versions);
    return OpenSubsonicExtension::fromJson(copy);
}

std::optional<InternetRadioStation> radioStationFromJson(const QJsonObject& json)
{
    auto trimmed = [&json](const char* key) -> std::optional<QString> {
        auto text = model::optionalText(json, key);
        if (text) {
            *text = text->trimmed();
        }
        return text;
    };
    const auto id = trimmed("id");
    const auto name = trimmed("name");
    auto stream = json.contains(QLatin1String("streamUrl")) && !json.value(QLatin1String("streamUrl")).isNull()
                      ? trimmed("streamUrl")
                      : trimmed("url");
    auto home = trimmed("homePageUrl");
    if (!id || id->isEmpty() || !name || name->isEmpty() || !stream || stream->isEmpty()) {
        return std::nullopt;
    }
    return InternetRadioStation{*id, *name, *stream, home};
}

} // namespace tarlo

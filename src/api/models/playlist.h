#pragma once

#include "api/models/song.h"

#include <QList>

namespace tarlo {

struct Playlist {
    QString id;
    QString name; // as sent: playlist names are not entity-decoded
    std::optional<qint64> songCount;
    std::optional<qint64> duration;
    std::optional<QString> owner;
    std::optional<bool> isPublic; // "public"
    std::optional<bool> readOnly; // "readonly"
    std::optional<QString> coverArt;
    std::optional<QString> comment;
    std::optional<QDateTime> changed;
    QList<Song> entries; // read from "entries"

    static Playlist fromJson(const QJsonObject& json);
    OrderedJson toJson() const;
    QString toString() const;
    std::size_t hash() const;
    bool operator==(const Playlist&) const = default;
};

} // namespace tarlo

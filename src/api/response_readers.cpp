/*
 * Turns Subsonic JSON into records under two policies. The lenient readers level out list shapes
 * with mapList() and, given a SkippedEntries, drop and note a failing entry by itself; without one
 * the first failure reaches the caller. The strict readers throw instead, so that a damaged answer
 * is not taken for an empty one. parseResponseBody() makes the JSON from raw bytes, and the
 * envelope readers pick their members out of an already unwrapped object. The only state is the
 * caller's SkippedEntries, which adds up notes across calls.
 */
#include "api/response_readers.h"

#include "api/models/model_support.h"
#include "api/subsonic_exception.h"
#include "common/credential_redaction.h"
#include "utils/checked_number.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <cmath>

namespace tarlo {

void SkippedEntries::note(const char* kind, const std::exception& error)
{
    // Only the first failure keeps its kind and reason; later ones just raise the count, so the
    // summary stays one line however many entries fail.
    if (count_++ == 0) {
        firstKind_ = QLatin1String(kind);
        const auto* subsonic = dynamic_cast<const SubsonicException*>(&error);
        firstReason_ = subsonic ? subsonic->message() : QString::fromUtf8(error.what());
    }
}

std::optional<QString> SkippedEntries::summary() const
{
    if (count_ == 0) {
        return std::nullopt;
    }
    // Redaction runs over the finished line, so it covers the answer's name as well as the reason.
    // A count of 1 gives "1 malformed entry", a count of 3 "3 malformed entries".
    return redactCredentials(QStringLiteral("%1: left out %2 malformed entr%3 (first: %4: %5)")
                                 .arg(answer_)
                                 .arg(count_)
                                 .arg(count_ == 1 ? QStringLiteral("y") : QStringLiteral("ies"))
                                 .arg(firstKind_, firstReason_));
}

QList<Song> songListOf(const QJsonValue& value, SkippedEntries* skipped)
{
    return readEntries<Song>(mapList(value), "song", skipped, [](const QJsonObject& entry) { return Song::fromJson(entry); });
}

LyricsList lyricsListOf(const QJsonObject& json, SkippedEntries* skipped)
{
    if (!skipped) {
        return LyricsList::fromJson(json);
    }
    LyricsList lyrics;
    for (const QJsonObject& set : mapList(json.value(QLatin1String("structuredLyrics")))) {
        auto structured = skipped->attempt("structured lyrics", [&] {
            // The head is read without its lines, so one bad line cannot cost the whole set. The
            // lines are then read one by one from the untouched original.
            QJsonObject head = set;
            head.remove(QLatin1String("line"));
            return StructuredLyrics::fromJson(head);
        });
        if (!structured) {
            continue;
        }
        structured->line = readEntries<LyricLine>(mapList(set.value(QLatin1String("line"))), "lyric line", skipped,
                                               [](const QJsonObject& line) { return LyricLine::fromJson(line); });
        lyrics.structuredLyrics.append(std::move(*structured));
    }
    // "value" is tried in an object of its own, so a bad one leaves the structured sets already
    // gathered in place.
    QJsonObject rest;
    rest.insert(QLatin1String("value"), json.value(QLatin1String("value")));
    if (auto plain = skipped->attempt("lyrics value", [&] { return LyricsList::fromJson(rest); })) {
        lyrics.value = plain->value;
    }
    return lyrics;
}

QJsonObject asMap(const QJsonValue& value)
{
    return value.isObject() ? value.toObject() : QJsonObject();
}

// Levels out the shapes a list can arrive in: [{"id":"1"}, {}, 5] gives one object, {"id":"1"}
// also gives one, and null, text or {} gives none. Unusable elements vanish here without a note in
// any SkippedEntries.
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

// An absent or null value gives an empty list, but a single bad element fails the whole read:
// [{"id":"1"}, {}] throws where mapList() would return one object. Callers that must tell absent
// from empty need requireExplicitDetail() as well.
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

// Only a missing member or one that is no object is refused; an empty object passes.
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
        return truncatedInRange<qint64>(value.toDouble());
    }
    if (value.isString()) {
        const QString text = value.toString().trimmed();
        bool ok = false;
        // Whole-number text is tried before the double, which cannot hold every 64-bit integer:
        // "9007199254740993" keeps its last digit this way. Text such as "1e3" falls through to
        // the double.
        const qint64 whole = text.toLongLong(&ok);
        if (ok) {
            return whole;
        }
        const double number = text.toDouble(&ok);
        if (ok) {
            return truncatedInRange<qint64>(number);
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
    // A count of 0 or "0" proves the list is really empty. A missing or unreadable count compares
    // unequal to 0 and so throws.
    if (intValueOf(detail.value(QLatin1String("songCount"))) == 0) {
        return;
    }
    throw SubsonicIncompleteResponseException(
        QStringLiteral("Detail omitted %1 entries without an explicit zero count.").arg(key), false);
}

// Accepts a list of artists, an object that wraps them in "artist", or one bare artist object. The
// result keeps the answer's order and holds each id once.
QList<Artist> similarArtistsOf(const QJsonValue& value, SkippedEntries* skipped)
{
    const auto read = [](const QJsonObject& entry) { return Artist::fromJson(entry); };
    QList<Artist> artists;
    if (value.isArray()) {
        artists = readEntries<Artist>(mapList(value), "artist", skipped, read);
    } else if (value.isObject()) {
        const QList<QJsonObject> nested = mapList(value.toObject().value(QLatin1String("artist")));
        artists = readEntries<Artist>(nested.isEmpty() ? QList<QJsonObject>{value.toObject()} : nested, "artist",
                                   skipped, read);
    }
    QList<Artist> unique;
    QSet<QString> seen;
    for (Artist& artist : artists) {
        // Ids are compared trimmed and in lower case, so "AR-1" and " ar-1 " count as one artist.
        // The first is kept with its id unchanged; an artist with a blank id is dropped.
        const QString key = artist.id.trimmed().toLower();
        if (key.isEmpty() || seen.contains(key)) {
            continue;
        }
        seen.insert(key);
        unique.append(std::move(artist));
    }
    return unique;
}

// Rewrites "versions" as a list of texts before the record is read: [1, "2", true] becomes ["1",
// "2", "true"]. A value that is no list becomes an empty list, and a nested list or object becomes
// "null".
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
                const auto whole = truncatedInRange<qint64>(number);
                // Whole numbers are printed as integers, because QString::number() on a double
                // keeps six significant digits and would turn 1234567 into "1.23457e+06".
                versions.append(whole && *whole == number ? QString::number(*whole) : QString::number(number));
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

// A station needs a non-blank id, name and stream address; the home page may be missing. A
// rejected station gives none and is not noted anywhere.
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
    // "url" is consulted only when "streamUrl" is absent or null. A blank "streamUrl" still wins,
    // and the station is then rejected.
    auto stream = json.contains(QLatin1String("streamUrl")) && !json.value(QLatin1String("streamUrl")).isNull()
                      ? trimmed("streamUrl")
                      : trimmed("url");
    auto home = trimmed("homePageUrl");
    if (!id || id->isEmpty() || !name || name->isEmpty() || !stream || stream->isEmpty()) {
        return std::nullopt;
    }
    return InternetRadioStation{*id, *name, *stream, home};
}

QJsonArray jsonArrayOf(const QList<QJsonObject>& objects)
{
    QJsonArray array;
    for (const QJsonObject& object : objects) {
        array.append(object);
    }
    return array;
}

namespace {

std::optional<QJsonValue> parseJson(const QByteArray& bytes, QJsonParseError& error)
{
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        return std::nullopt;
    }
    if (document.isObject()) {
        return QJsonValue(document.object());
    }
    if (document.isArray()) {
        return QJsonValue(document.array());
    }
    // JSON null here means the text parsed but is neither object nor list, which keeps it apart
    // from the empty optional of a failed parse.
    return QJsonValue();
}

} // namespace

std::optional<QJsonValue> parseResponseBody(const QByteArray& body)
{
    QJsonParseError error{};
    if (auto value = parseJson(body, error)) {
        return value;
    }
    // Only the encoding error is worth a second try, since replacing bytes cannot mend broken
    // syntax. A Latin-1 "é" (byte E9) in a title ends up as U+FFFD and the rest of the answer
    // survives.
    if (error.error != QJsonParseError::IllegalUTF8String) {
        return std::nullopt;
    }
    // QString::fromUtf8 replaces each invalid sequence with U+FFFD.
    return parseJson(QString::fromUtf8(body).toUtf8(), error);
}

// "albumInfo" wins when both are present. With neither, the record is read from an empty object.
AlbumInfo albumInfoFromEnvelope(const QJsonObject& envelope)
{
    const QJsonValue info = envelope.value(QLatin1String("albumInfo"));
    if (info.isObject()) {
        return AlbumInfo::fromJson(info.toObject());
    }
    return AlbumInfo::fromJson(asMap(envelope.value(QLatin1String("albumInfo2"))));
}

// Cleans the raw JSON first and reads the record once at the end. With `skipped`, entries are
// tried and dropped beforehand so that they cannot fail that last read; without it only the shapes
// are levelled and a bad entry still throws there.
Indexes indexesFromEnvelope(const QJsonObject& envelope, SkippedEntries* skipped)
{
    QJsonObject indexes = asMap(envelope.value(QLatin1String("indexes")));
    // Each artist entry is tried on its own; the ones that read are kept.
    const auto readable = [skipped](const QList<QJsonObject>& entries) {
        QList<QJsonObject> kept;
        for (const QJsonObject& entry : entries) {
            if (!skipped || skipped->attempt("artist", [&] { return Artist::fromJson(entry); })) {
                kept.append(entry);
            }
        }
        return kept;
    };
    QList<QJsonObject> letters;
    for (QJsonObject letter : mapList(indexes.value(QLatin1String("index")))) {
        // The artists are filtered before the letter itself is tried, so a bad artist costs only
        // itself and not its whole letter.
        letter.insert(QLatin1String("artist"), jsonArrayOf(readable(mapList(letter.value(QLatin1String("artist"))))));
        if (!skipped || skipped->attempt("index", [&] { return IndexesIndex::fromJson(letter); })) {
            letters.append(letter);
        }
    }
    QList<QJsonObject> children;
    for (const QJsonObject& child : mapList(indexes.value(QLatin1String("child")))) {
        // Nameless children are dropped before the trial read, so they are not counted as
        // malformed.
        if (child.value(QLatin1String("name")).isString()) {
            children.append(child);
        }
    }
    indexes.insert(QLatin1String("index"), jsonArrayOf(letters));
    indexes.insert(QLatin1String("shortcut"), jsonArrayOf(readable(mapList(indexes.value(QLatin1String("shortcut"))))));
    indexes.insert(QLatin1String("child"), jsonArrayOf(readable(children)));
    if (skipped) {
        // The time stamp is tried alone in an otherwise empty object. If it fails, it is removed
        // and the artists are still returned.
        QJsonObject stamp;
        stamp.insert(QLatin1String("lastModified"), indexes.value(QLatin1String("lastModified")));
        if (!skipped->attempt("lastModified", [&] { return Indexes::fromJson(stamp); })) {
            indexes.remove(QLatin1String("lastModified"));
        }
    }
    return Indexes::fromJson(indexes);
}

bool adminRoleOf(const QJsonObject& envelope)
{
    const QJsonValue admin = asMap(envelope.value(QLatin1String("user"))).value(QLatin1String("adminRole"));
    if (admin.isBool()) {
        return admin.toBool();
    }
    // Any other form, such as the number 1, "yes" or a missing user, reads as no admin role.
    return admin.isString() && admin.toString().trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

} // namespace tarlo

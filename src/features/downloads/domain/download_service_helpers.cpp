/*
 * Holds the stateless rules used around a download: turning errors into short redacted texts,
 * picking file extensions and bit rates, building the request address and the queue row, and
 * judging whether a cached copy meets a request. Values read from rows and songs are mostly
 * trimmed first, and blank text counts as missing, so that the next source in line is used.
 * Quality travels as text and is parsed where a number is needed.
 */
#include "features/downloads/domain/download_service_helpers.h"

#include "api/subsonic_api_client.h"
#include "common/credential_redaction.h"
#include "common/error_description.h"
#include "common/file_system_exception.h"
#include "features/downloads/domain/download_quality.h"

#include <QRegularExpression>

namespace tarlo {

namespace {

constexpr int kDetailLimit = 200;

const QRegularExpression& barePath()
{
    // The lookbehind keeps a slash inside a word from counting as a path: "audio/mpeg" does not
    // match, " /home" does.
    static const QRegularExpression pattern(QStringLiteral(R"(content://\S|file://\S|[A-Za-z]:\\|(?<![\w.])/\S)"));
    return pattern;
}

QString finish(QString text, const QString& host = {})
{
    // Redaction comes before the cut. The other way round, a secret split at the limit might no
    // longer be recognised and its first part would stay in the text.
    text = redactServerAddresses(redactCredentials(text), host);
    return text.size() > kDetailLimit ? text.left(kDetailLimit) : text;
}

std::optional<qint64> integerOf(const std::optional<QString>& text)
{
    if (!text) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 value = text->trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

std::optional<QString> nonEmptyTrimmed(const std::optional<QString>& text)
{
    if (!text) {
        return std::nullopt;
    }
    const QString trimmed = text->trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

QString mediaTypeOf(const std::optional<QString>& contentType)
{
    // Drops parameters and letter case, so "Audio/MPEG; rate=44100" becomes "audio/mpeg". A
    // missing type gives an empty string.
    return contentType.value_or(QString()).section(QLatin1Char(';'), 0, 0).trimmed().toLower();
}

} // namespace

QString scrubDetail(const QString& text)
{
    static const QRegularExpression quoted(QStringLiteral(R"('[^']*'|"[^"]*")"));
    QString replaced = text;
    replaced.replace(quoted, QStringLiteral("<text>"));
    // The path test runs on the original text, so a quoted path hides the whole detail instead of
    // just its quoted part. With "bad type 'audio/mpeg'" nothing matches and the only slash goes
    // with the quotes, so the rest of the message is kept.
    if (barePath().match(text).hasMatch() || replaced.contains(QLatin1Char('/')) || replaced.contains(QLatin1Char('\\'))) {
        return QStringLiteral("(details omitted)");
    }
    return replaced;
}

QString describeError(const std::exception& error)
{
    if (const auto* fs = dynamic_cast<const FileSystemException*>(&error)) {
        QString text = QStringLiteral("FileSystemException: ") + scrubDetail(fs->message());
        if (fs->osError()) {
            // The system's message gets the path test alone. scrubDetail would omit harmless texts
            // such as "Input/output error" because of their slash.
            const QString osMessage = barePath().match(fs->osError()->message).hasMatch()
                                          ? QStringLiteral("(details omitted)")
                                          : fs->osError()->message;
            text += QStringLiteral(" (OS error %1: %2)").arg(fs->osError()->code).arg(osMessage);
        }
        return finish(text);
    }
    const auto* named = dynamic_cast<const NamedError*>(&error);
    const QString type = named ? QString::fromLatin1(named->typeName()) : QStringLiteral("Exception");
    return finish(scrubDetail(type + QStringLiteral(": ") + QString::fromUtf8(error.what())));
}

QString describeError(const std::exception_ptr& error)
{
    // Rethrowing is how the object behind the pointer is reached; the reference overload can then
    // look at its dynamic type.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return describeError(e);
    } catch (...) {
        // Something not derived from std::exception has no message to read, so its type name is
        // all that is reported.
        return finish(scrubDetail(typeNameOf(error)));
    }
}

std::optional<QString> describeHttpError(const std::optional<QString>& cause, const QString& host)
{
    const QString text = cause.value_or(QString()).trimmed();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    return finish(text, host);
}

bool isPermissionDenied(const std::exception& error)
{
    const auto* fs = dynamic_cast<const FileSystemException*>(&error);
    // A file system error without an OS error does not count as denied, whatever its message says.
    return fs && fs->osError() && (fs->osError()->code == 1 || fs->osError()->code == 13);
}

bool isNoSpace(const std::exception& error)
{
    const auto* fs = dynamic_cast<const FileSystemException*>(&error);
    if (!fs || !fs->osError()) {
        return false;
    }
    const int code = fs->osError()->code;
    return code == 28 || code == 69 || code == 122;
}

bool isNonAudioContentType(const std::optional<QString>& contentType)
{
    const QString type = mediaTypeOf(contentType);
    // A missing or blank type is no evidence against audio, so the response is not rejected for
    // it.
    if (type.isEmpty()) {
        return false;
    }
    return type.startsWith(QLatin1String("text/")) || type == QLatin1String("application/json")
           || type == QLatin1String("application/xml") || type.endsWith(QLatin1String("+xml"))
           || type.endsWith(QLatin1String("+json"));
}

// The row's format goes first because it is what was requested; the song's suffix describes the
// source file. Blank values are passed over, and "bin" remains when neither is known.
QString expectedExtension(const SongsTableData* song, const DownloadQueueTableData& row)
{
    if (auto format = nonEmptyTrimmed(row.format)) {
        return *format;
    }
    if (song) {
        if (auto suffix = nonEmptyTrimmed(song->suffix)) {
            return *suffix;
        }
    }
    return QStringLiteral("bin");
}

QString extensionForContentType(const std::optional<QString>& contentType, const QString& expected)
{
    const QString type = mediaTypeOf(contentType);
    QString mapped;
    if (type == QLatin1String("audio/mpeg") || type == QLatin1String("audio/mp3") || type == QLatin1String("audio/mpeg3")) {
        mapped = QStringLiteral("mp3");
    } else if (type == QLatin1String("audio/ogg") || type == QLatin1String("audio/opus") || type == QLatin1String("audio/x-opus")
               || type == QLatin1String("application/ogg")) {
        // An Ogg type does not settle the extension by itself: "opus" is kept only when it was
        // expected, and even "audio/opus" gives "ogg" otherwise.
        mapped = expected.compare(QLatin1String("opus"), Qt::CaseInsensitive) == 0 ? QStringLiteral("opus")
                                                                                   : QStringLiteral("ogg");
    } else if (type == QLatin1String("audio/mp4") || type == QLatin1String("audio/m4a") || type == QLatin1String("audio/x-m4a")) {
        mapped = QStringLiteral("m4a");
    } else if (type == QLatin1String("audio/aac") || type == QLatin1String("audio/aacp") || type == QLatin1String("audio/x-aac")) {
        mapped = QStringLiteral("aac");
    } else if (type == QLatin1String("audio/flac") || type == QLatin1String("audio/x-flac")) {
        mapped = QStringLiteral("flac");
    } else if (type == QLatin1String("audio/wav") || type == QLatin1String("audio/x-wav") || type == QLatin1String("audio/wave")) {
        mapped = QStringLiteral("wav");
    } else {
        // An unknown or missing type says nothing about the file, so the expected extension
        // stands.
        return expected;
    }
    // On a match the caller's spelling is returned: "MP3" stays "MP3" for "audio/mpeg".
    return mapped.compare(expected, Qt::CaseInsensitive) == 0 ? expected : mapped;
}

std::optional<qint64> recordedBitRate(const SongsTableData* song, const DownloadQueueTableData& row)
{
    // A quality that is present but not a number gives none. It does not fall back to the song's
    // rate, which would describe the source and not the requested copy.
    if (auto quality = nonEmptyTrimmed(row.quality)) {
        return integerOf(quality);
    }
    return song ? song->bitRate : std::nullopt;
}

QString cachedTrackExtension(const CachedTracksTableData& track, const SongsTableData* song)
{
    if (auto format = nonEmptyTrimmed(track.format)) {
        return *format;
    }
    if (song) {
        if (auto suffix = nonEmptyTrimmed(song->suffix)) {
            return *suffix;
        }
    }
    const QString name = track.filePath.section(QLatin1Char('/'), -1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot at the start marks a hidden name, not an extension, so ".flac" gives "bin". So does
    // "song.", where nothing follows the dot.
    const QString extension = dot > 0 ? name.mid(dot + 1) : QString();
    return extension.isEmpty() ? QStringLiteral("bin") : extension;
}

QUrl downloadRequestUri(const SubsonicApiClient& client, const std::optional<QString>& format,
                        const std::optional<QString>& quality, const QString& songId)
{
    // With neither value set the file is requested through downloadUri; a format or quality alone
    // is enough to switch to streamUri.
    if (!quality && !format) {
        return client.downloadUri(songId);
    }
    const auto bitRate = integerOf(quality);
    // A quality that does not parse drops the bit rate limit, but the request still goes to
    // streamUri.
    return client.streamUri(songId, format, bitRate ? std::optional<int>(static_cast<int>(*bitRate)) : std::nullopt);
}

qint64 estimateDownloadBytes(const SongsTableData* song, const std::optional<QString>& quality)
{
    // The stored size describes the source file, so it is used only when no quality is requested.
    // A size of zero counts as unknown.
    if (!quality && song && song->size.value_or(0) > 0) {
        return *song->size;
    }
    const qint64 duration = song ? song->duration.value_or(0) : 0;
    qint64 bitRate = 320;
    if (auto requested = integerOf(quality)) {
        bitRate = *requested;
    } else if (song && song->bitRate) {
        bitRate = *song->bitRate;
    }
    // Seconds times kbit/s times 125 (1000 bits / 8) gives bytes: 200 s at 320 kbit/s is
    // 8,000,000. An unknown duration makes the estimate 0.
    return duration * bitRate * 125;
}

bool satisfiesRequestedQuality(const CachedTracksTableData& track, const std::optional<QString>& quality,
                               const std::optional<QString>& format, const SongsTableData* song)
{
    const auto requested = integerOf(quality);
    // A quality that does not parse counts as not given, so without a format this becomes a
    // request for the original.
    if (!requested && !format) {
        return isOriginalQualityCopy(track.bitRate, track.format, song ? song->bitRate : std::nullopt,
                                     song ? song->suffix : std::nullopt);
    }
    if (format && normalizeAudioFormat(*format) != normalizeAudioFormat(track.format)) {
        return false;
    }
    // A request for a format alone is met at whatever bit rate the copy has.
    if (!requested) {
        return true;
    }
    // The request is a minimum: for 256, a copy at 320 passes and one at 192 fails. A copy with no
    // recorded rate passes as well.
    return !(track.bitRate && *track.bitRate < *requested);
}

DownloadQueueTableCompanion newQueueRow(const QString& songId, const std::optional<QString>& quality,
                                        const std::optional<QString>& format, const QDateTime& addedAt,
                                        const std::optional<QString>& albumId, const std::optional<QString>& playlistId,
                                        std::optional<qint64> priority)
{
    auto row = DownloadQueueTableCompanion::insert(DownloadStatus::queued, addedAt);
    row.songId = songId;
    row.quality = quality;
    row.format = format;
    // The optional columns are assigned only when a value was given, otherwise they stay as insert
    // left them.
    if (albumId) {
        row.albumId = albumId;
    }
    if (playlistId) {
        row.playlistId = playlistId;
    }
    if (priority) {
        row.priority = *priority;
    }
    return row;
}

bool isLibrarySongId(const QString& songId)
{
    const QString id = songId.trimmed().toLower();
    // The hyphen is part of the prefix, so an id like "extra1" still counts as a library id.
    return !id.isEmpty() && !id.startsWith(QLatin1String("ext-")) && !id.startsWith(QLatin1String("remote-"));
}

} // namespace tarlo

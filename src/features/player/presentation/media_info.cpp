/*
 * Builds the headings and rows of Track Info from a stored song row, the playing queue item and
 * the server's song object. buildMediaInfo() first settles the origin, then the facts of the
 * stored file, then whether what plays differs from that file; the quality lines and most file
 * headings hang on that last answer. The small readers above it turn absent, blank, zero and
 * malformed values into none, so the builder only has to skip a row. Nothing is kept between
 * calls.
 */
#include "features/player/presentation/media_info.h"

#include "features/player/data/playback_source_resolver.h"
#include "features/player/presentation/now_playing_info.h"
#include "utils/catalog_source.h"
#include "utils/format_bytes.h"
#include "utils/playback_time.h"

#include <QJsonValue>
#include <QMetaEnum>

#include <cmath>

namespace tarlo {

namespace {

// Larger whole numbers are no field value the server means.
constexpr double kLargestWhole = 9.0e15;

// Zero and negative numbers count as unknown, so such a field gets no row instead of a "0".
std::optional<qint64> positive(std::optional<qint64> value)
{
    return value && *value >= 1 ? value : std::nullopt;
}

// Text of whitespace alone counts as missing, so callers can test for presence only; " flac "
// gives "flac".
std::optional<QString> text(const std::optional<QString>& value)
{
    if (!value) {
        return std::nullopt;
    }
    const QString trimmed = value->trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional(trimmed);
}

std::optional<QString> extraFormat(const QueueItemExtras& extras, const QString& key)
{
    const QVariant value = extras.value(key);
    if (!value.isValid() || value.isNull()) {
        return std::nullopt;
    }
    const std::optional<QString> format = text(value.toString());
    // The word "transcoded" names no format, so it counts as none and the caller moves on to its
    // next source.
    if (!format || format->compare(QStringLiteral("transcoded"), Qt::CaseInsensitive) == 0) {
        return std::nullopt;
    }
    return format;
}

std::optional<qint64> extraWhole(const QueueItemExtras& extras, const QString& key)
{
    const QVariant value = extras.value(key);
    if (!value.isValid() || value.isNull()) {
        return std::nullopt;
    }
    bool ok = false;
    qint64 number = 0;
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
        const double real = value.toDouble();
        // This check has to precede the cast, since converting NaN, infinity or a value beyond
        // qint64 is undefined. The cast cuts fractions off: 320.7 gives 320, and 0.9 gives 0,
        // which the final test rejects.
        if (!std::isfinite(real) || std::abs(real) > kLargestWhole) {
            return std::nullopt;
        }
        number = qint64(real);
        ok = true;
    } else {
        // Integers and texts share this path through their decimal text. "320" parses, while
        // "320.0" does not and gives none.
        number = value.toString().trimmed().toLongLong(&ok);
    }
    return ok && number >= 1 ? std::optional(number) : std::nullopt;
}

// Two decimals, "+" above zero, the plain hyphen-minus below, " dB" after.
QString gainText(double gain)
{
    // QString::number writes the minus itself, so only the plus is added: 1.5 gives "+1.50 dB" and
    // 0 gives "0.00 dB".
    const QString number = QString::number(gain, 'f', 2);
    return (gain > 0 ? QStringLiteral("+") : QString()) + number + QStringLiteral(" dB");
}

// The order is fixed as format, depth, sample rate, bit rate. Missing parts leave no gap, and an
// empty list means nothing is known.
QStringList quality(const std::optional<QString>& format, const std::optional<QString>& depth,
                    std::optional<qint64> rate, std::optional<qint64> bitRate)
{
    QStringList parts;
    if (format) {
        parts << *format;
    }
    if (depth) {
        parts << *depth;
    }
    if (rate) {
        parts << formatKhz(*rate);
    }
    if (bitRate && *bitRate > 0) {
        parts << formatBitRate(*bitRate);
    }
    return parts;
}

} // namespace

QString mediaInfoOriginText(MediaInfoOrigin origin)
{
    switch (origin) {
    case MediaInfoOrigin::server:
        return QStringLiteral("MediaInfoOrigin.server");
    case MediaInfoOrigin::downloaded:
        return QStringLiteral("MediaInfoOrigin.downloaded");
    case MediaInfoOrigin::remote:
        return QStringLiteral("MediaInfoOrigin.remote");
    }
    // Reached only by a value outside the enum, since the cases cover each enumerator.
    return {};
}

std::optional<qint64> serverSongWhole(const QJsonObject& song, const QString& key)
{
    const QJsonValue value = song.value(key);
    qint64 number = 0;
    if (value.isDouble()) {
        const double real = value.toDouble();
        if (!std::isfinite(real) || std::abs(real) > kLargestWhole) {
            return std::nullopt;
        }
        number = qint64(real);
    } else if (value.isString()) {
        bool ok = false;
        number = value.toString().trimmed().toLongLong(&ok);
        if (!ok) {
            return std::nullopt;
        }
    } else {
        // A missing key reads as undefined and ends here, as do null, booleans, arrays and
        // objects.
        return std::nullopt;
    }
    return number >= 1 ? std::optional(number) : std::nullopt;
}

std::optional<QString> serverSongText(const QJsonObject& song, const QString& key)
{
    const QJsonValue value = song.value(key);
    if (value.isString()) {
        return text(value.toString());
    }
    if (value.isDouble()) {
        // Fifteen significant digits hide binary rounding and keep ordinary whole numbers plain:
        // 120.0 gives "120" and 0.1 gives "0.1".
        return QString::number(value.toDouble(), 'g', 15);
    }
    if (value.isBool()) {
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    }
    return std::nullopt;
}

// Example: a downloaded song has the suffix "flac" and bit rate 900, and its queue item carries
// resolvedFormat "mp3", resolvedBitRate 320 and no bridge values. Playback then differs:
// playingQuality lists MP3 and the bit rate 320, storedQuality lists FLAC with the stored figures,
// and the file is titled "Server file".
MediaInfo buildMediaInfo(const MediaInfoInputs& in)
{
    const SongsTableData& song = in.song;
    MediaInfo info;
    // Being external wins over the download flag. With neither, the default origin, server, stays.
    if (isExternalCatalogItem(song.id, song.isExternal)) {
        info.origin = MediaInfoOrigin::remote;
    } else if (in.downloaded) {
        info.origin = MediaInfoOrigin::downloaded;
    }
    const bool remote = info.origin == MediaInfoOrigin::remote;
    // Dropping the server object for remote songs keeps bit depth, channels, path, BPM and comment
    // out of the result even when the caller passes one.
    const std::optional<QJsonObject> server = remote ? std::nullopt : in.serverSong;

    // The queue item and the song row arrive as separate inputs and may name different songs.
    // Extras of another song would describe the wrong audio, so they are replaced by empty ones.
    const QueueItemExtras extras
        = in.queueItem && in.queueItem->id == song.id ? in.queueItem->extras : QueueItemExtras{};
    const bool transcoded = isTranscodedPlayback(extras);

    // The suffix wins over the content type, which is consulted only when the suffix is missing or
    // blank.
    std::optional<QString> storedFormat = text(song.suffix);
    if (storedFormat) {
        storedFormat = storedFormat->toUpper();
    } else {
        storedFormat = formatFromContentType(song.contentType);
    }
    const std::optional<qint64> storedBitRate = positive(song.bitRate);
    const std::optional<qint64> storedSampleRate = positive(song.sampleRate);
    const std::optional<qint64> size = positive(song.size);
    const std::optional<qint64> duration = positive(song.duration);
    std::optional<qint64> bitDepth;
    // Depth is read for lossless containers only, as a lossy file has no meaningful stored bit
    // depth.
    if (server && isLosslessContainerFormat(storedFormat)) {
        bitDepth = serverSongWhole(*server, QStringLiteral("bitDepth"));
    }
    const std::optional<qint64> channels
        = server ? serverSongWhole(*server, QStringLiteral("channelCount")) : std::nullopt;

    // A transcode differs by definition. A download differs when its format is not the stored one,
    // or the stored one is unknown, or when its bit rate is lower: 320 against a stored 900
    // differs, 900 against 320 does not. The bit rate test needs both numbers. Other origins are
    // not compared at all.
    bool differs = transcoded;
    if (!differs && info.origin == MediaInfoOrigin::downloaded) {
        const std::optional<QString> resolvedFormat = extraFormat(extras, QStringLiteral("resolvedFormat"));
        const std::optional<qint64> resolvedBitRate = extraWhole(extras, QStringLiteral("resolvedBitRate"));
        differs = (resolvedFormat && (!storedFormat || resolvedFormat->compare(*storedFormat, Qt::CaseInsensitive) != 0))
            || (resolvedBitRate && storedBitRate && *resolvedBitRate < *storedBitRate);
    }

    // Bridge values come first, then the resolved ones, then those of the stored file. Format and
    // bit rate fall back separately, so the two may come from different sources.
    std::optional<QString> playFormat = extraFormat(extras, QStringLiteral("bridgeFormat"));
    if (!playFormat) {
        playFormat = extraFormat(extras, QStringLiteral("resolvedFormat"));
    }
    playFormat = playFormat ? std::optional(playFormat->toUpper()) : storedFormat;
    std::optional<qint64> playBitRate = extraWhole(extras, QStringLiteral("bridgeBitRate"));
    if (!playBitRate) {
        playBitRate = extraWhole(extras, QStringLiteral("resolvedBitRate"));
    }
    if (!playBitRate) {
        playBitRate = storedBitRate;
    }
    const std::optional<QString> depthText = bitDepth ? std::optional(formatBitDepth(*bitDepth)) : std::nullopt;
    std::optional<qint64> playRate;
    // The stored sample rate and depth describe the stored file, so they are left out once
    // something else plays. The rate in the extras is not consulted then either.
    if (!differs) {
        playRate = sampleRateFromExtras(extras);
        if (!playRate) {
            playRate = storedSampleRate;
        }
    }
    info.playingQuality = quality(playFormat, differs ? std::nullopt : depthText, playRate, playBitRate);
    if (differs) {
        const QStringList stored = quality(storedFormat, depthText, storedSampleRate, storedBitRate);
        if (!stored.isEmpty()) {
            info.storedQuality = stored.join(QStringLiteral(" \u2022 "));
        }
    }

    // Only the downloaded and server origins change their wording with the kind of playback; a
    // remote song reads the same even when transcoded.
    switch (info.origin) {
    case MediaInfoOrigin::remote:
        info.sourceTitle = QStringLiteral("Remote track");
        info.sourceSubtitle = QStringLiteral("Not in your library, streamed");
        info.fileTitle = QStringLiteral("Remote file");
        info.fileSubtitle = QStringLiteral("From the remote catalogue");
        break;
    case MediaInfoOrigin::downloaded:
        info.sourceTitle = QStringLiteral("Downloaded copy");
        info.sourceSubtitle = QStringLiteral("Plays from this device");
        info.fileTitle = differs ? QStringLiteral("Server file") : QStringLiteral("Downloaded file");
        info.fileSubtitle = differs ? QStringLiteral("The original, not what you hear") : QStringLiteral("Stored on this device");
        break;
    case MediaInfoOrigin::server:
        info.sourceTitle = transcoded ? QStringLiteral("Server stream, transcoded") : QStringLiteral("Server stream");
        info.sourceSubtitle = transcoded ? QStringLiteral("Converted by the server while streaming")
                                         : QStringLiteral("Streamed from your server");
        info.fileTitle = QStringLiteral("Server file");
        info.fileSubtitle = differs ? QStringLiteral("The original, not what you hear") : QStringLiteral("As stored on your server");
        break;
    }

    // Artist, album and year are collected first and joined afterwards, so a missing one leaves no
    // stray separator.
    QStringList subtitle;
    if (const auto artist = text(song.artistName)) {
        subtitle << *artist;
    }
    if (const auto album = text(song.albumName)) {
        subtitle << *album;
    }
    if (in.albumYear && *in.albumYear > 0) {
        subtitle << QString::number(*in.albumYear);
    }
    info.subtitle = subtitle.join(QStringLiteral(" \u00B7 "));

    // These rows describe the stored file even when something else plays, hence the stored values
    // and not the playing ones.
    if (storedFormat) {
        info.fileRows.append({QStringLiteral("Format"), *storedFormat});
    }
    if (storedBitRate) {
        info.fileRows.append({QStringLiteral("Bitrate"), formatBitRate(*storedBitRate)});
    }
    if (storedSampleRate) {
        info.fileRows.append({QStringLiteral("Sample rate"), formatKhz(*storedSampleRate)});
    }
    if (depthText) {
        info.fileRows.append({QStringLiteral("Bit depth"), *depthText});
    }
    if (channels) {
        info.fileRows.append({QStringLiteral("Channels"), QString::number(*channels)});
    }
    if (size) {
        info.fileRows.append({QStringLiteral("Size"), formatBytes(*size)});
    }
    if (duration) {
        info.fileRows.append({QStringLiteral("Duration"), formatTrackDuration(*duration)});
    }

    // The path is limited to admins and comes from the server object alone, so it is also absent
    // until that object is there.
    if (in.isAdmin && server) {
        if (const auto path = serverSongText(*server, QStringLiteral("path"))) {
            info.serverRows.append({QStringLiteral("File path on server"), *path, true});
        }
    }

    if (const auto plays = positive(song.playCount)) {
        info.libraryRows.append({QStringLiteral("Play count"), QString::number(*plays)});
    }
    if (const auto rating = positive(song.userRating)) {
        info.libraryRows.append({QStringLiteral("Rating"), QString::number(*rating) + QStringLiteral("/5")});
    }
    // Zero is a valid gain and gets shown, unlike the counts above, where zero means unknown. Only
    // missing, NaN and infinite gains are skipped.
    QStringList gains;
    if (song.replayGainTrackGain && std::isfinite(*song.replayGainTrackGain)) {
        gains << QStringLiteral("Track ") + gainText(*song.replayGainTrackGain);
    }
    if (song.replayGainAlbumGain && std::isfinite(*song.replayGainAlbumGain)) {
        gains << QStringLiteral("Album ") + gainText(*song.replayGainAlbumGain);
    }
    if (!gains.isEmpty()) {
        info.libraryRows.append({QStringLiteral("ReplayGain"), gains.join(QStringLiteral(" \u2022 "))});
    }
    if (const auto id = text(song.recordingMbid)) {
        info.libraryRows.append({QStringLiteral("MusicBrainz recording ID"), *id});
    }
    if (const auto id = text(song.albumMbid)) {
        info.libraryRows.append({QStringLiteral("MusicBrainz release ID"), *id});
    }
    if (const auto id = text(song.artistMbid)) {
        info.libraryRows.append({QStringLiteral("MusicBrainz artist ID"), *id});
    }
    // BPM and comment are read from the server object only; without it the rows above still stand.
    if (server) {
        if (const auto bpm = serverSongWhole(*server, QStringLiteral("bpm"))) {
            info.libraryRows.append({QStringLiteral("BPM"), QString::number(*bpm)});
        }
        if (const auto comment = serverSongText(*server, QStringLiteral("comment"))) {
            info.libraryRows.append({QStringLiteral("Comment"), *comment});
        }
    }

    if (song.genres && !song.genres->isEmpty()) {
        info.trackRows.append({QStringLiteral("Genres"), song.genres->join(QStringLiteral(", "))});
    }
    if (const auto track = positive(song.track)) {
        info.trackRows.append({QStringLiteral("Track number"), QString::number(*track)});
    }
    if (const auto disc = positive(song.discNumber)) {
        info.trackRows.append({QStringLiteral("Disc"), QString::number(*disc)});
    }
    return info;
}

} // namespace tarlo

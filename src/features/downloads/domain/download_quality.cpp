/*
 * Converts download quality between its forms: a saved preference becomes a choice, a choice
 * becomes label text, and a cached track is compared with its song to tell which quality it holds.
 * A choice carries its bit rate as text, so the labels have to parse it. Audio formats are
 * compared by their normalized names.
 */
#include "features/downloads/domain/download_quality.h"

#include "common/app_localizations.h"

namespace tarlo {

QString formatLabel(const std::optional<QString>& format)
{
    return format.value_or(QString()).trimmed().toUpper();
}

QString choiceLabel(const DownloadQualityChoice& choice, const AppLocalizations* texts)
{
    if (choice.isOriginal()) {
        return QStringLiteral("Original Quality");
    }
    bool ok = false;
    const qint64 rate = choice.maxBitRate.value_or(QString()).toLongLong(&ok);
    // A choice with a format but no bit rate also ends here, because the empty fallback text does
    // not parse.
    if (!ok) {
        return formatLabel(choice.format);
    }
    if (!choice.format) {
        return texts ? texts->kbps(rate) : QStringLiteral("%1 kbps").arg(rate);
    }
    const QString format = formatLabel(choice.format);
    return texts ? texts->kbpsWithFormat(rate, format) : QStringLiteral("%1 kbps %2").arg(rate).arg(format);
}

std::optional<DownloadQualityChoice> choiceFromPreference(const DownloadQualityPreference& preference)
{
    switch (preference.mode) {
    case DownloadQualityMode::ask:
        return std::nullopt;
    case DownloadQualityMode::original:
        return DownloadQualityChoice::original(true);
    case DownloadQualityMode::transcode:
        return DownloadQualityChoice{QString::number(preference.maxBitRate), preference.format, true};
    }
    // A mode outside the listed cases is treated like ask.
    return std::nullopt;
}

QString normalizeAudioFormat(const QString& format)
{
    QString key = format.trimmed().toLower();
    const qsizetype dot = key.indexOf(QLatin1Char('.'));
    // Only the first dot goes, wherever it stands: ".MP3" becomes "mp3".
    if (dot >= 0) {
        key.remove(dot, 1);
    }
    if (key == QLatin1String("m4a") || key == QLatin1String("mp4") || key == QLatin1String("aac")) {
        return QStringLiteral("aac");
    }
    if (key == QLatin1String("oga") || key == QLatin1String("ogg")) {
        return QStringLiteral("ogg");
    }
    return key;
}

bool sameAudioFormat(const QString& a, const QString& b)
{
    return normalizeAudioFormat(a) == normalizeAudioFormat(b);
}

bool isOriginalQualityCopy(std::optional<qint64> copyBitRate, const QString& copyFormat,
                           std::optional<qint64> songBitRate, const std::optional<QString>& songSuffix)
{
    // A copy without a recorded bit rate counts as original whatever its format.
    // currentDownloadQuality depends on this when it reads the bit rate.
    if (!copyBitRate) {
        return true;
    }
    const QString suffix = songSuffix.value_or(QString()).trimmed();
    if (suffix.isEmpty() || !sameAudioFormat(copyFormat, suffix)) {
        return false;
    }
    // For a 256 song, a copy at 256 or 320 passes and one at 192 does not. With the song's rate
    // unknown, the matching format is enough.
    return !songBitRate || *copyBitRate >= *songBitRate;
}

DownloadQualityChoice currentDownloadQuality(const CachedTracksTableData& track, const SongsTableData* song)
{
    if (isOriginalQualityCopy(track.bitRate, track.format, song ? song->bitRate : std::nullopt,
                              song ? song->suffix : std::nullopt)) {
        return DownloadQualityChoice::original();
    }
    // The bit rate is set here, since a copy without one was already reported as original above.
    return {QString::number(*track.bitRate), track.format, false};
}

} // namespace tarlo

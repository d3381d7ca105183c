/*
 * Names the files of the rolling cache and turns an app version into a number. A song and the
 * settings it is streamed with become a variant key; the song id and that key are hashed into the
 * file name, so the same song in another bit rate or format gets its own file.
 * rollingCacheFileFor() joins directory, hash and extension and refuses a result outside the
 * directory. The version functions share nothing with the naming.
 */
#include "features/downloads/data/rolling_cache_files.h"

#include "common/app_logger.h"
#include "common/file_system_exception.h"
#include "common/private_cache_directory.h"
#include "database/rules/songs_rules.h"

#include <QCryptographicHash>
#include <QDir>
#include <QRegularExpression>

namespace tarlo {

namespace {

// Makes spellings comparable: " .MP3 " becomes "mp3", while a blank text or a lone dot gives none.
std::optional<QString> normalizedFormat(const std::optional<QString>& text)
{
    if (!text) {
        return std::nullopt;
    }
    QString value = text->trimmed().toLower();
    if (value.startsWith(QLatin1Char('.'))) {
        value.remove(0, 1);
    }
    return value.isEmpty() ? std::nullopt : std::optional<QString>(value);
}

// The suffix wins; only without a usable one is the content type read, so "audio/mpeg; charset=x"
// gives "mpeg".
std::optional<QString> sourceFormat(const SongsTableData& song)
{
    if (auto suffix = normalizedFormat(song.suffix)) {
        return suffix;
    }
    if (song.contentType) {
        const QString type = song.contentType->trimmed();
        const qsizetype slash = type.lastIndexOf(QLatin1Char('/'));
        if (slash >= 0) {
            return normalizedFormat(type.mid(slash + 1).section(QLatin1Char(';'), 0, 0));
        }
    }
    return std::nullopt;
}

} // namespace

// A value equal to the song's own counts as "original", so asking for what the song already is
// shares one key. A FLAC song transcoded to MP3 at 192 gives "192::mp3::flac"; streamed unchanged
// it gives "original::original::flac".
QString rollingCacheVariantKey(const SongsTableData& song, const RollingCacheVariant& variant)
{
    QString bitRateKey = QStringLiteral("original");
    if (variant.transcodingApplied && variant.resolvedBitRate && variant.resolvedBitRate != song.bitRate) {
        bitRateKey = QString::number(*variant.resolvedBitRate);
    }
    const auto source = sourceFormat(song);
    const auto quality = normalizedFormat(variant.qualityFormat);
    const QString formatKey = quality && quality != source ? *quality : QStringLiteral("original");
    return bitRateKey + QStringLiteral("::") + formatKey + QStringLiteral("::") + source.value_or(QStringLiteral("unknown"));
}

// The first that applies wins: quality format, resolved format when transcoding, suffix, then the
// content type's part after the slash, or "bin" when there is no slash.
QString rollingCacheExtension(const SongsTableData& song, const RollingCacheVariant& variant)
{
    std::optional<QString> chosen;
    if (variant.qualityFormat && !variant.qualityFormat->trimmed().isEmpty()) {
        chosen = variant.qualityFormat->trimmed();
    } else if (variant.transcodingApplied && variant.resolvedFormat) {
        chosen = variant.resolvedFormat;
    } else if (song.suffix && !song.suffix->trimmed().isEmpty()) {
        chosen = song.suffix->trimmed();
    } else {
        const QString type = song.contentType.value_or(QString()).trimmed();
        const qsizetype slash = type.lastIndexOf(QLatin1Char('/'));
        chosen = slash < 0 ? QStringLiteral("bin") : type.mid(slash + 1);
    }
    return safeFileExtension(chosen);
}

QString rollingCacheDirectory(const std::optional<QString>& cacheRoot)
{
    const QString base = cacheRoot ? QDir::cleanPath(*cacheRoot) : privateCacheDirectory();
    return privateSubdirectory(base, {QStringLiteral("rolling"), QStringLiteral("audio")});
}

QString rollingCacheFileFor(const SongsTableData& song, const RollingCacheVariant& variant,
                            const std::optional<QString>& cacheRoot)
{
    const QString directory = rollingCacheDirectory(cacheRoot);
    const QByteArray digest = QCryptographicHash::hash(
        (song.id + QStringLiteral("::") + rollingCacheVariantKey(song, variant)).toUtf8(), QCryptographicHash::Sha1);
    const QString path = QDir::cleanPath(directory + QLatin1Char('/') + QString::fromLatin1(digest.toHex()) + QLatin1Char('.')
                                         + rollingCacheExtension(song, variant));
    // The slash in the test keeps a sibling directory such as "audio2" from passing for "audio".
    if (!path.startsWith(directory + QLatin1Char('/'))) {
        throw FileSystemException(QStringLiteral("Rolling cache path escapes its root."), path);
    }
    return path;
}

int libraryCacheEpochOf(const QString& version)
{
    const QString core = version.section(QLatin1Char('+'), 0, 0);
    const QStringList parts = core.split(QLatin1Char('.'));
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    if (parts.size() != 3 || !digits.match(parts[0]).hasMatch() || !digits.match(parts[1]).hasMatch()) {
        throw InvalidAppVersionException();
    }
    bool majorOk = false;
    bool minorOk = false;
    const int major = parts[0].toInt(&majorOk);
    const int minor = parts[1].toInt(&minorOk);
    // A minor above 999 would run into the next major's numbers (1.1000 and 2.0 would both give
    // 2000). The major limit keeps the largest result, 2,000,000,999, within an int.
    if (!majorOk || !minorOk || major < 0 || minor < 0 || minor > 999 || major > 2'000'000) {
        throw InvalidAppVersionException();
    }
    return major * 1000 + minor;
}

std::optional<int> libraryCacheEpoch(const QString& version)
{
    try {
        return libraryCacheEpochOf(version);
    } catch (const InvalidAppVersionException&) {
        AppLogger::warning(QStringLiteral("Library cache epoch unavailable: FormatException."));
        return std::nullopt;
    }
}

} // namespace tarlo

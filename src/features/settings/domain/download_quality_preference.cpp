/*
 * Turns loosely typed stored values into a usable download preference, falling back field by field
 * instead of failing. A settings row goes through ofRow, which reads its four columns by type and
 * hands them to fromStored. There a value that is missing or not recognised leaves the member
 * default in place, so one bad column does not disturb the others.
 */
#include "features/settings/domain/download_quality_preference.h"

#include "utils/value_hash.h"

namespace tarlo {

DownloadQualityPreference DownloadQualityPreference::fromStored(const std::optional<QString>& mode,
                                                                std::optional<qint64> maxBitRate,
                                                                const std::optional<QString>& format,
                                                                std::optional<bool> prompted)
{
    DownloadQualityPreference result;
    // An optional without a value compares unequal to both texts, so a missing mode keeps the
    // default ask, as an unknown one does.
    if (mode == QStringLiteral("original")) {
        result.mode = DownloadQualityMode::original;
    } else if (mode == QStringLiteral("transcode")) {
        result.mode = DownloadQualityMode::transcode;
    }
    if (maxBitRate) {
        switch (*maxBitRate) {
        // Other rates are dropped, not rounded to a neighbour: 200 leaves the default 320.
        case 320: case 256: case 192: case 128: case 96:
            result.maxBitRate = static_cast<int>(*maxBitRate);
            break;
        default:
            break;
        }
    }
    if (format) {
        // Case and outer blanks are forgiven here, unlike in mode: " MP3 " is kept as "mp3".
        const QString normalized = format->trimmed().toLower();
        if (normalized == QLatin1String("mp3") || normalized == QLatin1String("aac")
            || normalized == QLatin1String("opus")) {
            result.format = normalized;
        }
    }
    result.prompted = prompted.value_or(false);
    return result;
}

DownloadQualityPreference DownloadQualityPreference::ofRow(const std::optional<SettingsRow>& row)
{
    if (!row) {
        return {};
    }
    auto text = [&row](const char* column) -> std::optional<QString> {
        const QVariant value = row->value(QString::fromLatin1(column));
        return value.typeId() == QMetaType::QString ? std::optional<QString>(value.toString()) : std::nullopt;
    };
    // A number held as text counts as missing, so the text "320" is not converted.
    auto integer = [&row](const char* column) -> std::optional<qint64> {
        const QVariant value = row->value(QString::fromLatin1(column));
        bool ok = false;
        const qint64 number = value.toLongLong(&ok);
        return value.isValid() && value.typeId() != QMetaType::QString && ok ? std::optional<qint64>(number)
                                                                              : std::nullopt;
    };
    // Any nonzero number means prompted; a missing one stays none and becomes false in fromStored.
    const auto prompted = integer("download_quality_prompted");
    return fromStored(text("download_quality_mode"), integer("download_max_bit_rate"), text("download_format"),
                      prompted ? std::optional<bool>(*prompted != 0) : std::nullopt);
}

std::size_t DownloadQualityPreference::hash() const
{
    return combinedHash(mode, maxBitRate, format, prompted);
}

} // namespace tarlo

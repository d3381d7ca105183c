/*
 * Settles the quality of a download: a saved preference answers at once, otherwise the picker is
 * shown, followed by the always-use question if it was not asked before. Settings and screens are
 * reached through awaited callbacks, so the calling screen can disappear between steps and is
 * checked before each dialog.
 */
#include "features/downloads/domain/download_quality_prompt.h"

#include "common/app_localizations.h"

namespace tarlo {

DownloadQualitySaved preferenceFromChoice(const DownloadQualityChoice& choice)
{
    if (choice.isOriginal()) {
        return {std::nullopt, std::nullopt, DownloadQualityMode::original};
    }
    DownloadQualitySaved saved;
    saved.mode = DownloadQualityMode::transcode;
    if (choice.maxBitRate) {
        bool ok = false;
        const qint64 rate = choice.maxBitRate->trimmed().toLongLong(&ok);
        // A rate that does not parse stays unset, while the mode remains transcode.
        if (ok) {
            saved.maxBitRate = rate;
        }
    }
    if (choice.format) {
        saved.format = choice.format->toLower();
    }
    return saved;
}

QString withDownloadQualitySuffix(const QString& notice, const DownloadQualityChoice& choice, const AppLocalizations* texts)
{
    if (!choice.fromPreference) {
        return notice;
    }
    QString text = notice;
    if (text.endsWith(QLatin1Char('.'))) {
        text.chop(1);
    }
    return text + QStringLiteral(" \u00B7 ") + choiceLabel(choice, texts);
}

QCoro::Task<std::optional<DownloadQualityChoice>> promptDownloadQuality(DownloadQualitySettings settings,
                                                                        DownloadQualityDialogs dialogs)
{
    const DownloadQualityPreference preference = co_await settings.read();
    if (const auto saved = choiceFromPreference(preference)) {
        co_return saved;
    }
    if (!dialogs.screenAlive()) {
        co_return std::nullopt;
    }
    const std::optional<DownloadQualityChoice> noInitial;
    auto picked = co_await dialogs.showPicker(preference.format, noInitial);
    if (!picked) {
        co_return std::nullopt;
    }
    // Cleared so that withDownloadQualitySuffix leaves the notice unchanged for a choice just made
    // by hand.
    picked->fromPreference = false;
    if (!preference.prompted && dialogs.screenAlive()) {
        const bool always = co_await dialogs.askAlwaysUse(*picked);
        // Marked whatever the answer was, so that a "no" is remembered too and the question does
        // not return with the next download.
        co_await settings.markPrompted();
        if (always) {
            co_await settings.save(preferenceFromChoice(*picked));
        }
    }
    co_return picked;
}

} // namespace tarlo

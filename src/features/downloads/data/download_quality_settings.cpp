/*
 * Connects the download quality settings to the application's settings row: one function reads the
 * preference, the other bundles reading, saving and marking as prompted into callables.
 */
#include "features/downloads/data/download_quality_settings.h"

#include "database/daos/app_settings_dao.h"

#include <QMetaEnum>

namespace tarlo {

QCoro::Task<DownloadQualityPreference> readDownloadQualityPreference(TarloDatabase& database)
{
    AppSettingsDao& settings = database.appSettingsDao();
    const auto row = co_await settings.getSettings();
    // Without a settings row the default preference is returned, not an error.
    if (!row) {
        co_return DownloadQualityPreference{};
    }
    co_return DownloadQualityPreference::fromStored(row->downloadQualityMode, row->downloadMaxBitRate, row->downloadFormat,
                                                    row->downloadQualityPrompted);
}

DownloadQualitySettings downloadQualitySettingsOf(TarloDatabase& database)
{
    // The callables keep this pointer, so the database must outlive every copy of them.
    TarloDatabase* db = &database;
    DownloadQualitySettings settings;
    settings.read = [db] { return readDownloadQualityPreference(*db); };
    settings.markPrompted = [db]() -> QCoro::Task<void> {
        AppSettingsDao& dao = db->appSettingsDao();
        co_await dao.markDownloadQualityPrompted();
    };
    settings.save = [db](DownloadQualitySaved saved) -> QCoro::Task<void> {
        AppSettingsDao& dao = db->appSettingsDao();
        // The enumerator's name is stored, not its number, so renaming an enumerator changes what
        // is written.
        const QString mode = QString::fromLatin1(QMetaEnum::fromType<DownloadQualityMode>().valueToKey(int(saved.mode)));
        co_await dao.setDownloadQualityMode(mode, saved.maxBitRate, saved.format);
    };
    return settings;
}

} // namespace tarlo

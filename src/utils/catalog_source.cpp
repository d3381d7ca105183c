#include "utils/catalog_source.h"

namespace tarlo {

namespace {

QString idKey(const QString& id)
{
    return id.trimmed().toLower();
}

// Ids the device made up for items the server cannot know.
bool hasDeviceOnlyPrefix(const QString& key)
{
    return key.startsWith(QLatin1String(kExternalIdPrefix)) || key.startsWith(QLatin1String(kRemoteIdPrefix));
}

} // namespace

CatalogSource catalogSourceFor(std::optional<bool> apiIsExternal, const QString& id)
{
    if (apiIsExternal) {
        return *apiIsExternal ? CatalogSource::external : CatalogSource::onServer;
    }
    // No copy lowered first (the sync asks for every row): the prefixes are
    // ASCII, and nothing outside ASCII folds to one of their letters.
    const QStringView key = QStringView(id).trimmed();
    const auto starts = [key](const char* prefix) {
        return key.startsWith(QLatin1String(prefix), Qt::CaseInsensitive);
    };
    const bool external = starts(kExternalIdPrefix) || starts(kRemoteIdPrefix) || starts(kDeezerPlaylistIdPrefix);
    return external ? CatalogSource::external : CatalogSource::onServer;
}

bool isExternalCatalogId(const QString& id, std::optional<bool> apiIsExternal)
{
    return catalogSourceFor(apiIsExternal, id) == CatalogSource::external;
}

bool isServerItemId(const QString& id)
{
    const QString key = idKey(id);
    return !key.isEmpty() && !hasDeviceOnlyPrefix(key);
}

bool isExternalCatalogItem(const QString& id, std::optional<bool> isExternal)
{
    const QString key = idKey(id);
    if (key.isEmpty() || hasDeviceOnlyPrefix(key)) {
        return true;
    }
    return isExternalCatalogId(id, isExternal);
}

} // namespace tarlo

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
    const QString key = idKey(id);
    const bool external = key.startsWith(QLatin1String(kExternalIdPrefix))
        || key.startsWith(QLatin1String(kRemoteIdPrefix)) || key.startsWith(QLatin1String(kDeezerPlaylistIdPrefix));
    return external ? CatalogSource::external : CatalogSource::onServer;
}

bool isExternalCatalogId(const QString& id, std::optional<bool> apiIsExternal)
{
    return catalogSourceFor(apiIsExternal, id) == CatalogSource::external;
}

bool isServerItemId(const QString& id)
{
    return !idKey(id).isEmpty() && !isExternalCatalogId(id);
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

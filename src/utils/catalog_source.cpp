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

// The prefixes are ASCII, and no character outside ASCII lowers to one of
// their letters: comparing ASCII letters without case is the lowered
// comparison, without building the lowered copy (the sync asks for every row).
bool startsWithLowered(QStringView key, const char* prefix)
{
    qsizetype i = 0;
    for (; prefix[i] != '\0'; ++i) {
        if (i >= key.size()) {
            return false;
        }
        const char16_t c = key[i].unicode();
        const char16_t lowered = c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
        if (lowered != char16_t(prefix[i])) {
            return false;
        }
    }
    return true;
}

} // namespace

CatalogSource catalogSourceFor(std::optional<bool> apiIsExternal, const QString& id)
{
    if (apiIsExternal) {
        return *apiIsExternal ? CatalogSource::external : CatalogSource::onServer;
    }
    const QStringView key = QStringView(id).trimmed();
    const bool external = startsWithLowered(key, kExternalIdPrefix) || startsWithLowered(key, kRemoteIdPrefix)
        || startsWithLowered(key, kDeezerPlaylistIdPrefix);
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

#pragma once

#include <QString>

#include <optional>

namespace tarlo {

// Where a catalogue item comes from: the user's server, or an outside
// catalogue the server does not hold.
enum class CatalogSource {
    onServer,
    external,
};

inline constexpr char kExternalIdPrefix[] = "ext-";
inline constexpr char kRemoteIdPrefix[] = "remote-";
inline constexpr char kDeezerPlaylistIdPrefix[] = "pl-deezer-";

// The server's own flag decides when present; otherwise the identifier's
// prefix (ignoring case and surrounding blanks).
CatalogSource catalogSourceFor(std::optional<bool> apiIsExternal, const QString& id);
bool isExternalCatalogId(const QString& id, std::optional<bool> apiIsExternal = std::nullopt);
// Not empty and no id the device made up ("ext-", "remote-"). A catalogue
// playlist id ("pl-deezer-") passes: callers that must refuse every outside
// catalogue id also ask isExternalCatalogId.
bool isServerItemId(const QString& id);
// Empty or device-made ids ("ext-", "remote-") always; otherwise the flag
// when given, else the id's prefix.
bool isExternalCatalogItem(const QString& id, std::optional<bool> isExternal = std::nullopt);

} // namespace tarlo

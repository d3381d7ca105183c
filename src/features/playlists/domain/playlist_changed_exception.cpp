/*
 * Sets the exception's text once, at construction, from the English localization, stored as UTF-8.
 */
#include "features/playlists/domain/playlist_changed_exception.h"

#include "common/app_localizations.h"

namespace tarlo {

PlaylistChangedException::PlaylistChangedException()
    : std::runtime_error(appLocalizationsEn().playlistChangedError().toStdString())
{
}

} // namespace tarlo

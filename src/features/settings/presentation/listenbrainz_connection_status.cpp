#include "features/settings/presentation/listenbrainz_connection_status.h"

#include "features/settings/domain/app_settings.h"

namespace tarlo {

bool listenBrainzConnectionShown(const AppSettingsModel& settings)
{
    return settings.listenBrainzTokenValid();
}

QString listenBrainzConnectionSubtitle(const AppSettingsModel& settings)
{
    const QString user = settings.listenBrainzUserName().value_or(QString());
    // Joined, not formatted: a name holding "%1" stays as it is.
    return user.isEmpty() ? QStringLiteral("Your token is valid.") : QStringLiteral("Connected as ") + user + QLatin1Char('.');
}

} // namespace tarlo

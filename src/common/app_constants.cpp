/*
 * Supplies the program's identity strings from build-time macros, using the defaults below where
 * the build sets none.
 */
#include "common/app_constants.h"

// Build configuration; see src/common/CMakeLists.txt.
#ifndef TARLO_WEBSITE_URL
#define TARLO_WEBSITE_URL "https://tarlo.app"
#endif
#ifndef TARLO_SUPPORT_EMAIL
#define TARLO_SUPPORT_EMAIL "support@tarlo.app"
#endif
#ifndef TARLO_LASTFM_API_KEY
#define TARLO_LASTFM_API_KEY ""
#endif

namespace tarlo {

QString AppConstants::releaseVersion()
{
    // Unlike the macros above, this one has no default here, so the build must define it.
    return QStringLiteral(TARLO_RELEASE_VERSION);
}

QString AppConstants::websiteUrl()
{
    return QStringLiteral(TARLO_WEBSITE_URL);
}

QString AppConstants::supportEmail()
{
    return QStringLiteral(TARLO_SUPPORT_EMAIL);
}

QString AppConstants::userAgent()
{
    // The three-argument arg() fills all markers in one pass, so a "%2" inside a value stays
    // untouched.
    return QStringLiteral("Tarlo/%1 (+%2; %3)").arg(releaseVersion(), websiteUrl(), supportEmail());
}

QString AppConstants::lastFmApiKey()
{
    return QStringLiteral(TARLO_LASTFM_API_KEY).trimmed();
}

QUrl supportEmailUri()
{
    QUrl uri;
    uri.setScheme(QStringLiteral("mailto"));
    uri.setPath(AppConstants::supportEmail());
    return uri;
}

} // namespace tarlo

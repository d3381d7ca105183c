#pragma once

#include <QString>
#include <QUrl>

namespace tarlo {

// Process-wide constants of the program.
struct AppConstants {
    // The version of this build, the newest entry of the built-in changelog.
    static QString releaseVersion();
    static QString websiteUrl();
    static QString supportEmail();
    // "Tarlo/<version> (+<web site>; <support e-mail>)", sent by every HTTP client.
    static QString userAgent();
    // A Last.fm API key supplied at build time (trimmed); empty unless the
    // build gives one, and then the user's own key from the settings is used.
    static QString lastFmApiKey();
};

// "mailto:" the support address.
QUrl supportEmailUri();

} // namespace tarlo

#include "features/settings/presentation/privacy_view_model.h"

#include "common/desktop_links.h"

namespace tarlo {

namespace {

PrivacySection section(const QString& title, const QString& body, const QString& action = {},
                       const QString& actionLabel = {})
{
    return {title, body, action, actionLabel};
}

QString joined(const QStringList& names)
{
    if (names.size() <= 1) {
        return names.join(QString());
    }
    return names.mid(0, names.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + names.last();
}

} // namespace

QList<PrivacySection> privacySections(const UpdateEndpoints& endpoints, const IntegrationHosts& hosts)
{
    QStringList updateHosts{endpoints.updateHost()};
    QStringList codeHosts{endpoints.releaseDownloadHost()};
    codeHosts += endpoints.releaseAssetHosts;
    const QString online =
        QStringLiteral("Besides your server, Tarlo can contact Deezer (artist, album and track names, plus images from "
                       "Deezer's image servers), Last.fm (track and artist names, using your own API key), ListenBrainz "
                       "(your listens and likes), LRCLIB (track details, to find lyrics), ") +
        joined(updateHosts) + QStringLiteral(" or ") + joined(codeHosts) +
        QStringLiteral(" (for update checks and downloads, using your chosen source), ") +
        joined({hosts.codeRawHost, hosts.codeApiHost}) +
        QStringLiteral(" (for AutoEQ headphone profiles, only when you ask), internet radio stations (streams and "
                       "now-playing info) and the sites your server links images from. You can turn each one off in "
                       "Settings › Integrations. With Online services off, Tarlo only talks to your server.");
    return {
        section(QStringLiteral("Accounts and Credentials"),
                QStringLiteral("Tarlo connects directly to the Subsonic or OpenSubsonic servers you configure. Server "
                               "addresses and usernames are stored in the app database. Your server password, "
                               "ListenBrainz token and a Last.fm API key you enter yourself are stored in the "
                               "platform's secure credential store when available.")),
        section(QStringLiteral("Online Services"), online, QStringLiteral("integrations"),
                QStringLiteral("Open Integrations")),
        section(QStringLiteral("External Scrobbling"),
                QStringLiteral("With a validated ListenBrainz token, Tarlo sends listening activity for played tracks to "
                               "ListenBrainz while Scrobbling is on. This can include track title, artist, album, "
                               "duration, play time and now-playing status. While Likes is on, songs you like are sent "
                               "as loved. Your ListenBrainz token stays on your device.")),
        section(QStringLiteral("Downloads and Cache"),
                QStringLiteral("Offline downloads, playback cache, artwork, lyrics, and library metadata are stored on "
                               "your device so playback and browsing can work without repeatedly fetching the same "
                               "data. You can clear cache data from Settings.")),
        section(QStringLiteral("Diagnostics"),
                QStringLiteral("Tarlo avoids logging raw credentials and redacts sensitive authentication values from "
                               "diagnostics. Network errors may still include service names or non-secret request "
                               "context needed to troubleshoot failures. Startup details stay on this device until you "
                               "copy them. Recent warnings and errors stay in memory on this device until you save "
                               "them.")),
    };
}

bool privacyUsesTwoColumns(bool desktop, double availableWidth)
{
    return desktop && availableWidth >= 900;
}

PrivacyViewModel::PrivacyViewModel(UpdateEndpoints endpoints, IntegrationHosts hosts, LinkOpener open, QObject* parent)
    : QObject(parent)
    , endpoints_(std::move(endpoints))
    , sections_(privacySections(endpoints_, hosts))
    , open_(open ? std::move(open) : LinkOpener([](const QString& link) { return openExternalLink(link); }))
{
}

QString PrivacyViewModel::policyUrl() const
{
    return QStringLiteral("https://") + endpoints_.releaseNotesHost + QStringLiteral("/privacy/app");
}

void PrivacyViewModel::openPolicy()
{
    bool opened = false;
    try {
        opened = open_(policyUrl());
    } catch (...) {
    }
    if (!opened) {
        emit noticeRequested(QStringLiteral("Couldn't open Privacy Policy."), QStringLiteral("error"));
    }
}

} // namespace tarlo

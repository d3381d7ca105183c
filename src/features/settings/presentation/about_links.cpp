/*
 * Builds the About page's legal links and the reduced rows the page displays. Both come from one
 * list, so their order and texts cannot drift apart; a row's link value is what leads back to its
 * full entry.
 */
#include "features/settings/presentation/about_links.h"

#include "common/app_constants.h"
#include "features/integrations/domain/integration_hosts.h"

namespace tarlo {

QList<AboutLink> aboutLegalLinks()
{
    const QUrl website(AppConstants::websiteUrl());
    const QString repository =
        QStringLiteral("https://") + IntegrationHosts::defaults().codeWebHost + QStringLiteral("/Quillmarsh/Tarlo");
    // A copy of the website address with only the path replaced, so the policy follows a change of
    // host.
    QUrl privacy = website;
    privacy.setPath(QStringLiteral("/privacy/app"));
    // The initialisers are positional: link, key, title, subtitle, target, label.
    return {
        {AboutLegalLink::website, QStringLiteral("about-website"), QStringLiteral("Website"), website.host(), website, website.host()},
        {AboutLegalLink::sourceCode, QStringLiteral("about-source-code"), QStringLiteral("Source Code"), repository, QUrl(repository),
         QStringLiteral("Source Code")},
        {AboutLegalLink::reportBug, QStringLiteral("about-report-bug"), QStringLiteral("Report a Bug"), repository + QStringLiteral("/issues"),
         QUrl(repository + QStringLiteral("/issues")), QStringLiteral("Report a Bug")},
        {AboutLegalLink::contactSupport, QStringLiteral("about-contact-support"), QStringLiteral("Contact Support"), AppConstants::supportEmail(),
         supportEmailUri(), AppConstants::supportEmail()},
        {AboutLegalLink::privacyPolicy, QStringLiteral("about-privacy-policy"), QStringLiteral("Privacy Policy"),
         QStringLiteral("The full policy on the Tarlo website."), privacy, QStringLiteral("Privacy Policy")},
    };
}

QList<AboutLegalRow> aboutLegalRows()
{
    QList<AboutLegalRow> rows;
    for (const AboutLink& link : aboutLegalLinks()) {
        // Target and label are left out; whoever handles the activated link looks them up in
        // aboutLegalLinks().
        rows.append({link.link, link.key, link.title, link.subtitle});
    }
    return rows;
}

} // namespace tarlo

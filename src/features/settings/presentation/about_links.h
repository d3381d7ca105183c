#pragma once

#include <QList>
#include <QString>
#include <QUrl>

namespace tarlo {

// One row of the About page's legal block: what it says, where it leads,
// and the name the failure notice uses ("Couldn't open <label>.").
struct AboutLink {
    QString key;
    QString title;
    QString subtitle;
    QUrl target;
    QString label;
    bool operator==(const AboutLink&) const = default;
};

// Website, Source Code, Report a Bug, Contact Support, Privacy Policy.
QList<AboutLink> aboutLegalLinks();

} // namespace tarlo

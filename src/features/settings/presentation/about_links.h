#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

namespace tarlo {

// The About page's legal links; the page hands the activated one back.
namespace about_link_enums {
Q_NAMESPACE
enum class AboutLegalLink { website, sourceCode, reportBug, contactSupport, privacyPolicy };
Q_ENUM_NS(AboutLegalLink)
} // namespace about_link_enums
using about_link_enums::AboutLegalLink;

// One row of the About page's legal block: what it says, where it leads,
// and the name the failure notice uses ("Couldn't open <label>.").
// `key` is the row's objectName.
struct AboutLink {
    AboutLegalLink link = AboutLegalLink::website;
    QString key;
    QString title;
    QString subtitle;
    QUrl target;
    QString label;
    bool operator==(const AboutLink&) const = default;
};

// Website, Source Code, Report a Bug, Contact Support, Privacy Policy.
QList<AboutLink> aboutLegalLinks();

// A legal row as the page shows it; activating it hands back `link`.
struct AboutLegalRow {
    Q_GADGET
    Q_PROPERTY(tarlo::about_link_enums::AboutLegalLink link MEMBER link CONSTANT FINAL)
    Q_PROPERTY(QString objectName MEMBER objectName CONSTANT FINAL)
    Q_PROPERTY(QString title MEMBER title CONSTANT FINAL)
    Q_PROPERTY(QString subtitle MEMBER subtitle CONSTANT FINAL)

public:
    AboutLegalLink link = AboutLegalLink::website;
    QString objectName;
    QString title;
    QString subtitle;
    bool operator==(const AboutLegalRow&) const = default;
};

// The rows of aboutLegalLinks(), in order.
QList<AboutLegalRow> aboutLegalRows();

// One entry of the licences page: the packages it covers, joined, and their
// licence text.
struct AboutLicenseRow {
    Q_GADGET
    Q_PROPERTY(QString packages MEMBER packages CONSTANT FINAL)
    Q_PROPERTY(QString text MEMBER text CONSTANT FINAL)

public:
    QString packages;
    QString text;
    bool operator==(const AboutLicenseRow&) const = default;
};

} // namespace tarlo

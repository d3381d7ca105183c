#pragma once

#include "features/integrations/domain/integration_hosts.h"
#include "features/integrations/domain/update_endpoints.h"

#include <QObject>
#include <QString>
#include <QList>

#include <functional>

namespace tarlo {

// One section of the privacy page; action is "" or "integrations".
struct PrivacySection {
    Q_GADGET
    Q_PROPERTY(QString title MEMBER title CONSTANT FINAL)
    Q_PROPERTY(QString body MEMBER body CONSTANT FINAL)
    Q_PROPERTY(QString action MEMBER action CONSTANT FINAL)
    Q_PROPERTY(QString actionLabel MEMBER actionLabel CONSTANT FINAL)

public:
    QString title;
    QString body;
    QString action;
    QString actionLabel;
    bool operator==(const PrivacySection&) const = default;
};

// The privacy page's five sections, their texts naming the hosts this build
// really contacts for updates and headphone profiles.
QList<PrivacySection> privacySections(const UpdateEndpoints& endpoints, const IntegrationHosts& hosts);
// Two columns on a desktop from 900 logical pixels of available width.
bool privacyUsesTwoColumns(bool desktop, double availableWidth);

// "Privacy" at /settings/about/privacy: what is stored and who is contacted.
// Reads and writes no setting.
class PrivacyViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<tarlo::PrivacySection> sections READ sections CONSTANT)
    Q_PROPERTY(QString policyUrl READ policyUrl CONSTANT)

public:
    using LinkOpener = std::function<bool(const QString&)>;
    PrivacyViewModel(UpdateEndpoints endpoints, IntegrationHosts hosts, LinkOpener open = {},
                     QObject* parent = nullptr);

    QList<PrivacySection> sections() const { return sections_; }
    QString policyUrl() const;
    Q_INVOKABLE static bool twoColumns(bool desktop, double availableWidth)
    {
        return privacyUsesTwoColumns(desktop, availableWidth);
    }
    // Opens the full policy in the browser; a failure becomes the notice
    // "Couldn't open Privacy Policy.".
    Q_INVOKABLE void openPolicy();

signals:
    void noticeRequested(const QString& message, const QString& level);

private:
    UpdateEndpoints endpoints_;
    QList<PrivacySection> sections_;
    LinkOpener open_;
};

} // namespace tarlo

#pragma once

#include "features/changelog/changelog_discovery.h"
#include "features/changelog/presentation/changelog_release_view.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace tarlo {

// "/settings/about/changelog" focused on a version.
QString changelogLocation(const QString& version);

// The notice on Home that points to what is new after an update. Empties
// for good once dismissed or opened; both record the running version as
// seen without waiting for the write.
class ChangelogDiscoveryCardModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool visible READ visible NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString body READ body NOTIFY changed)
    Q_PROPERTY(QString coverAsset READ coverAsset NOTIFY changed)
    Q_PROPERTY(QString accessibleLabel READ accessibleLabel NOTIFY changed)
    // What the leading cover shows of the feature release; empty for the icon.
    Q_PROPERTY(tarlo::ChangelogReleaseCard coverCard READ coverCard NOTIFY changed)

public:
    ChangelogDiscoveryCardModel(std::function<void(const QString&)> writeSeen, QObject* parent = nullptr);

    // The decision, once computed (none: no card).
    void setDiscovery(std::optional<ChangelogDiscovery> discovery);

    bool visible() const;
    QString title() const;
    QString body() const;
    // The feature release's cover; empty for the sparkle icon.
    QString coverAsset() const;
    QString accessibleLabel() const;
    ChangelogReleaseCard coverCard() const;

    Q_INVOKABLE void dismiss();
    Q_INVOKABLE void open();

signals:
    void changed();
    void openRequested(const QString& location);

private:
    std::function<void(const QString&)> writeSeen_;
    std::optional<ChangelogDiscovery> discovery_;
    bool dismissed_ = false;
};

} // namespace tarlo

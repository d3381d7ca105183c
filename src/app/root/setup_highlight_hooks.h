#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace tarlo {

class ChangelogDiscoveryCardModel;
class IntegrationsNoticeCardModel;
class SetupHighlightCells;
class SetupHighlightsCardModel;
class TarloDatabase;
struct PackageInfo;
template <typename T>
class AsyncCell;

// The notices of home's slot: the integrations notice, else the setup
// highlights card, else the changelog discovery card. `slot` names the one
// to show ("integrationsNotice", "setupHighlights", "changelogDiscovery" or
// empty).
class HomeNoticeSlotModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by a screen")
    Q_PROPERTY(QString slot READ slot NOTIFY changed)
    Q_PROPERTY(QObject* integrationsNotice READ integrationsNotice CONSTANT)
    Q_PROPERTY(QObject* setupHighlights READ setupHighlights CONSTANT)
    Q_PROPERTY(QObject* changelogDiscovery READ changelogDiscovery CONSTANT)

public:
    struct Deps {
        // The integrations notice's dismissal.
        TarloDatabase& database;
        SetupHighlightCells& setupHighlights;
        // The running version, for the changelog discovery.
        AsyncCell<PackageInfo>& packageInfo;
    };

    // `openChangelog` opens the release notes focused on a version; without
    // it the card's location goes through `open`.
    HomeNoticeSlotModel(Deps deps, std::function<void(const QString&)> open, QObject* parent = nullptr,
                        std::function<void(const QString& version)> openChangelog = {});

    QString slot() const;
    QObject* integrationsNotice() const;
    QObject* setupHighlights() const;
    QObject* changelogDiscovery() const;

signals:
    void changed();

private:
    IntegrationsNoticeCardModel* notice_ = nullptr;
    SetupHighlightsCardModel* highlights_ = nullptr;
    ChangelogDiscoveryCardModel* changelog_ = nullptr;
};

} // namespace tarlo

#pragma once

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace tarlo {

class SetupHighlightsService;

// The home slot shows one notice: the integrations notice, else the setup
// highlights card, else the changelog discovery card.
enum class HomeNoticeSlot { none, integrationsNotice, setupHighlights, changelogDiscovery };
HomeNoticeSlot homeNoticeSlotOf(bool integrationsNotice, bool setupHighlights, bool changelogDiscovery);

// "/onboarding?review=1": the flow reopened as Quick Customization.
QString quickCustomizationLocation();

// The "New Appearance Options" card. Hides itself at once when closed; the
// stored dismissal keeps it hidden for the release.
class SetupHighlightsCardModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool visible READ visible NOTIFY changed)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString message READ message CONSTANT)

public:
    explicit SetupHighlightsCardModel(SetupHighlightsService& service, QObject* parent = nullptr);

    // From the highlight cells: the what's-new release and whether the card may show.
    void setHighlightState(std::optional<QString> whatsNewRelease, bool cardVisible);
    bool visible() const;
    QString title() const { return QStringLiteral("New Appearance Options"); }
    QString message() const
    {
        return QStringLiteral("Color styles, corner style, Now Playing background and more. "
                              "Try them in Quick Customization.");
    }

    // The card: opens Quick Customization and records nothing.
    Q_INVOKABLE void open();
    Q_INVOKABLE void close();
    // The close button's work; a failed write is only logged.
    QCoro::Task<void> dismiss();

signals:
    void changed();
    void openRequested(const QString& location);

private:
    SetupHighlightsService& service_;
    std::optional<QString> release_;
    bool cardVisible_ = false;
    bool dismissed_ = false;
};

} // namespace tarlo

#pragma once

#include "common/required_hook.h"
#include "features/integrations/data/recommendation_service.h"

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

namespace tarlo {

class LibraryDao;
class PersonalRadioNotifier;
class PreferenceCells;
class TarloDatabase;
template <typename T>
class Watch;

namespace home_radio_enums {
Q_NAMESPACE
// The radio button's icon: a spinner, retry, stop or the radio.
enum class HomeRadioIcon { busy, refresh, stop, radio };
Q_ENUM_NS(HomeRadioIcon)
} // namespace home_radio_enums
using home_radio_enums::HomeRadioIcon;

// The radio button's look for the radio state and the library.
struct HomeRadioButton {
    HomeRadioIcon icon = HomeRadioIcon::radio;
    // Also the tooltip; while busy the label of what it would do next.
    QString label;
    bool enabled = false;
    bool operator==(const HomeRadioButton&) const = default;
};
HomeRadioButton homeRadioButton(bool busy, bool enabled, int retryCount, bool available);

// What a finished start tells the listener: an error notice, and whether
// the player opens.
struct HomeRadioStartOutcome {
    QString errorNotice;
    bool expandPlayer = false;
    bool operator==(const HomeRadioStartOutcome&) const = default;
};
HomeRadioStartOutcome homeRadioStartOutcome(int insertedCount, RecommendationIssue issue,
                                            RecommendationIssue secondaryIssue);

// _HomeActionRow: the Liked and Downloaded filters of the home sections
// and the personal radio under the same filters.
class HomeActionRowModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool likedOnly READ likedOnly NOTIFY changed)
    Q_PROPERTY(bool downloadedOnly READ downloadedOnly NOTIFY changed)
    Q_PROPERTY(tarlo::home_radio_enums::HomeRadioIcon radioIcon READ radioIcon NOTIFY changed)
    Q_PROPERTY(QString radioLabel READ radioLabel NOTIFY changed)
    Q_PROPERTY(bool radioEnabled READ radioEnabled NOTIFY changed)
public:
    struct Deps {
        TarloDatabase& database;
        PreferenceCells& preferences;
        PersonalRadioNotifier& personalRadio;
    };
    struct Hooks {
        RequiredHook<void(const QString& message)> showError;
        // Opens now playing; the desktop's player bar is always shown.
        RequiredHook<void()> expandPlayer;
    };

    HomeActionRowModel(Deps deps, Hooks hooks, QObject* parent = nullptr);
    ~HomeActionRowModel() override;

    bool likedOnly() const;
    bool downloadedOnly() const;
    HomeRadioIcon radioIcon() const { return button().icon; }
    QString radioLabel() const { return button().label; }
    bool radioEnabled() const { return button().enabled; }
    // _homeRadioAvailableProvider for the current filters; false until known.
    bool radioAvailable() const;

    Q_INVOKABLE void toggleLikedOnly();
    Q_INVOKABLE void toggleDownloadedOnly();
    // startInstantRadio: nothing while a start runs.
    Q_INVOKABLE void pressRadio();

signals:
    void changed();

private:
    HomeRadioButton button() const;
    void watchAvailability();
    static QCoro::Task<void> runStart(QPointer<HomeActionRowModel> row, PersonalRadioNotifier* radio, bool retry,
                                      RadioFilters filters);

    Deps deps_;
    Hooks hooks_;
    LibraryDao* library_ = nullptr;
    std::unique_ptr<Watch<bool>> available_;
    std::pair<bool, bool> availableKey_{false, false};
};

} // namespace tarlo

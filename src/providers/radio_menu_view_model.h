#pragma once

#include "api/models/browse_models.h"
#include "common/required_hook.h"
#include "features/settings/domain/settings_enums.h"

#include <QObject>
#include <QPointF>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace tarlo {

class RadioStationActions;

namespace radio_menu_enums {
Q_NAMESPACE
// What a menu entry does; QML passes the entry's own member back.
enum class RadioStationMenuAction { edit, delete_ };
Q_ENUM_NS(RadioStationMenuAction)
// The menu open: none, the bottom sheet, or the popup at the click.
enum class RadioStationMenuKind { none, sheet, popup };
Q_ENUM_NS(RadioStationMenuKind)
} // namespace radio_menu_enums
using radio_menu_enums::RadioStationMenuAction;
using radio_menu_enums::RadioStationMenuKind;

// One row of the station menu.
struct RadioStationMenuEntry {
    Q_GADGET
    Q_PROPERTY(tarlo::radio_menu_enums::RadioStationMenuAction action MEMBER action CONSTANT FINAL)
    Q_PROPERTY(QString label MEMBER label CONSTANT FINAL)
    Q_PROPERTY(QString icon MEMBER icon CONSTANT FINAL)
    Q_PROPERTY(bool errorColour MEMBER errorColour CONSTANT FINAL)
    Q_PROPERTY(bool dividerBefore MEMBER dividerBefore CONSTANT FINAL)

public:
    RadioStationMenuAction action = RadioStationMenuAction::edit;
    QString label;
    QString icon;
    bool errorColour = false;
    // A divider goes before this row (popup menus only).
    bool dividerBefore = false;
    bool operator==(const RadioStationMenuEntry&) const = default;
};

inline constexpr char kRadioDeleteFailedNotice[] = "Could not delete this station. Try again.";

// The radio tab's menu for one station and the deletion it leads to. The
// view reports whether it is still mounted: a menu or dialog answered after
// the view went does nothing, and a deletion that ends then shows no notice.
class RadioStationMenuViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(tarlo::radio_menu_enums::RadioStationMenuKind menuKind READ menuKind NOTIFY changed)
    Q_PROPERTY(QPointF menuPosition READ menuPosition NOTIFY changed)
    Q_PROPERTY(bool confirmOpen READ confirmOpen NOTIFY changed)
    Q_PROPERTY(QString dialogTitle READ dialogTitle CONSTANT)
    Q_PROPERTY(QStringList dialogLines READ dialogLines NOTIFY changed)
    Q_PROPERTY(QString confirmLabel READ confirmLabel CONSTANT)
    Q_PROPERTY(QString cancelLabel READ cancelLabel CONSTANT)
    Q_PROPERTY(bool mounted READ mounted WRITE setMounted NOTIFY changed)

public:
    struct Inputs {
        // The current actions (made again for each server client).
        RequiredHook<RadioStationActions*()> actions;
        // The layout's input policy: pointer menus, or bottom sheets.
        RequiredHook<bool()> usesPointerMenus;
    };

    explicit RadioStationMenuViewModel(Inputs inputs, QObject* parent = nullptr);
    ~RadioStationMenuViewModel() override;

    RadioStationMenuKind menuKind() const { return menuKind_; }
    QPointF menuPosition() const { return position_.value_or(QPointF()); }
    QList<RadioStationMenuEntry> menuEntries() const;
    bool confirmOpen() const { return confirmOpen_; }
    QString dialogTitle() const { return QStringLiteral("Delete Station?"); }
    QStringList dialogLines() const;
    QString confirmLabel() const { return QStringLiteral("Delete"); }
    QString cancelLabel() const { return QStringLiteral("Cancel"); }
    bool mounted() const { return mounted_; }
    void setMounted(bool mounted);
    bool deleting() const { return deleting_; }

    // Opens the menu: a popup at the click with pointer menus, else a sheet.
    void showRadioStationActionMenu(InternetRadioStation station, std::optional<QPointF> click, bool isLocal);
    // The user's choice in the menu, and the menu closed without one.
    Q_INVOKABLE void chooseMenuEntry(tarlo::radio_menu_enums::RadioStationMenuAction action);
    Q_INVOKABLE void dismissMenu();
    // Opens the confirmation dialog for the station.
    void confirmAndDeleteRadioStation(InternetRadioStation station, bool isLocal);
    // The dialog's answer: only an explicit press of "Delete" deletes.
    Q_INVOKABLE void answerDialog(bool confirmed);
    // Completes when the deletion the dialog started has ended.
    QCoro::Task<void> waitForDeletion();

signals:
    void changed();
    void editRequested(const tarlo::InternetRadioStation& station, bool isLocal);
    void noticeRequested(const QString& text, const QString& level);

private:
    // Closes the open menu; whether its choice is still acted on (a menu
    // was open and the view is still there).
    bool closeMenu();
    QCoro::Task<void> runDeletion(InternetRadioStation station, bool isLocal);

    Inputs inputs_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    RadioStationMenuKind menuKind_ = RadioStationMenuKind::none;
    std::optional<QPointF> position_;
    bool confirmOpen_ = false;
    bool mounted_ = true;
    bool deleting_ = false;
    InternetRadioStation station_;
    bool isLocal_ = false;
    std::vector<std::function<void()>> deletionWaiters_;
};

} // namespace tarlo

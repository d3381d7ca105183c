#pragma once

#include "common/required_hook.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>

namespace tarlo {

class ServerConfigNotifier;
class TarloDatabase;
template <typename T>
class Watch;

// The rows of the settings hub; the view hands one back to open it, and
// the row's objectName ends in its word (settingsHubEntryKey).
namespace settings_hub_enums {
Q_NAMESPACE
enum class SettingsHubRow {
    server,
    integrations,
    playback,
    equalizer,
    sync,
    downloads,
    cache,
    unavailableItems,
    themes,
    interface,
    desktop,
    haptics,
    quickCustomization,
    about
};
Q_ENUM_NS(SettingsHubRow)
} // namespace settings_hub_enums
using settings_hub_enums::SettingsHubRow;

// One row of the settings hub.
struct SettingsHubEntry {
    Q_GADGET
    Q_PROPERTY(tarlo::settings_hub_enums::SettingsHubRow row MEMBER row CONSTANT FINAL)
    // The row's word (settingsHubEntryKey).
    Q_PROPERTY(QString key READ key CONSTANT FINAL)
    Q_PROPERTY(QString icon MEMBER icon CONSTANT FINAL)
    Q_PROPERTY(QString title MEMBER title CONSTANT FINAL)
    Q_PROPERTY(QString subtitle MEMBER subtitle CONSTANT FINAL)
    Q_PROPERTY(bool enabled MEMBER enabled CONSTANT FINAL)
    Q_PROPERTY(bool badge MEMBER badge CONSTANT FINAL)

public:
    SettingsHubRow row;
    QString icon;
    QString title;
    QString subtitle; // empty: none
    // The page's path segment below "/settings"; empty: the onboarding in
    // review mode.
    QString page;
    bool enabled = true;
    bool badge = false;
    QString key() const;
    bool operator==(const SettingsHubEntry&) const = default;
};

struct SettingsHubGroup {
    Q_GADGET
    Q_PROPERTY(QString title MEMBER title CONSTANT FINAL)
    Q_PROPERTY(QList<tarlo::SettingsHubEntry> entries MEMBER entries CONSTANT FINAL)

public:
    QString title;
    QList<SettingsHubEntry> entries;
    bool operator==(const SettingsHubGroup&) const = default;
};

// What the hub's rows are built from; read again on every change.
struct SettingsHubValues {
    bool desktop = true;
    bool equalizerSupported = false;
    qint64 pendingUnavailable = 0;
    bool playbackHasNewOptions = false;
    bool themesHasNewOptions = false;
    bool interfaceHasNewOptions = false;
    bool quickCustomizationHasNewOptions = false;
};

QList<SettingsHubGroup> settingsHubGroups(const SettingsHubValues& values);
// None below 1, else "1 item waiting for review" or "<n> items …".
QString unavailableItemsSubtitle(qint64 count);
// The row's word for object names: the page's path segment,
// "quickCustomization" for the entry without a page.
QString settingsHubEntryKey(const SettingsHubEntry& entry);

// The settings hub at "/settings": the rows in their groups, the opening
// of a page, and the shell's scroll-to-top requests passed on to the view.
class SettingsScreenModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool desktop READ desktop WRITE setDesktop NOTIFY changed)
    Q_PROPERTY(QList<tarlo::SettingsHubGroup> groups READ groups NOTIFY changed)
    Q_PROPERTY(int scrollToTopRequests READ scrollToTopRequests NOTIFY scrollToTopRequested)

public:
    struct Hooks {
        // Takes the path segment; the equalizer goes through its own opener.
        RequiredHook<void(const QString&)> openPage;
        RequiredHook<void()> openQuickCustomization;
        // The shell's request counter, read when it bumps.
        RequiredHook<int()> scrollToTopRequest;
    };

    struct Deps {
        TarloDatabase& database;
        ServerConfigNotifier& serverConfig;
        // Whether the equalizer can run, as the engine answered when the hub opened.
        bool equalizerSupported;
    };

    SettingsScreenModel(Deps deps, Hooks hooks, QObject* parent = nullptr);
    ~SettingsScreenModel() override;

    bool desktop() const { return values_.desktop; }
    void setDesktop(bool desktop);
    QList<SettingsHubGroup> groups() const;
    int scrollToTopRequests() const { return scrollRequests_; }
    const SettingsHubValues& values() const { return values_; }

    // The badges' cells: set by whoever follows the pending setup highlights.
    void setBadges(bool playback, bool themes, bool interface, bool quickCustomization);
    void setEqualizerSupported(bool supported);

    Q_INVOKABLE void open(tarlo::settings_hub_enums::SettingsHubRow row);
    // The shell's counter changed; the view scrolls when its list is laid out.
    void scrollToTopRequest(int counter);

signals:
    void changed();
    void scrollToTopRequested();

private:
    void followServer();
    void setPending(qint64 count);

    Deps deps_;
    Hooks hooks_;
    SettingsHubValues values_;
    std::optional<qint64> serverId_;
    std::unique_ptr<Watch<qint64>> pending_;
    int scrollRequests_ = 0;
};

class SetupHighlightCells;
// Keeps the hub's badges on the setup highlight cells for the model's life.
void followSetupHighlightBadges(SettingsScreenModel& model, SetupHighlightCells& cells);

} // namespace tarlo

/*
 * Builds the settings hub as plain lists from one set of values and keeps those values current.
 * The setters, the badge cells and a database query on the stored server's id all write into
 * values_ and emit changed(). groups() and open() both build the list anew from values_, so a tap
 * is judged by the same enabled flag and page that a fresh read would show. Navigation itself is
 * left to the hooks.
 */
#include "features/settings/presentation/settings_screen_model.h"

#include "providers/setup_highlights_provider.h"

#include "database/daos/library_sync_dao.h"
#include "database/tarlo_database.h"
#include "features/server/data/server_config_notifier.h"


namespace tarlo {

// Zero and negative counts give an empty subtitle, 1 the singular text, and 5 gives "5 items
// waiting for review".
QString unavailableItemsSubtitle(qint64 count)
{
    if (count < 1) {
        return {};
    }
    if (count == 1) {
        return QStringLiteral("1 item waiting for review");
    }
    return QStringLiteral("%1 items waiting for review").arg(count);
}

QList<SettingsHubGroup> settingsHubGroups(const SettingsHubValues& v)
{
    // Rows are enabled and without a badge by default. The badge comes last, so a row that has one
    // must also pass `enabled` explicitly.
    const auto row = [](SettingsHubRow which, QString icon, QString title, QString subtitle, QString page,
                        bool enabled = true, bool badge = false) {
        return SettingsHubEntry{which, std::move(icon), std::move(title), std::move(subtitle), std::move(page), enabled,
                                badge};
    };
    QList<SettingsHubGroup> groups;
    groups.append({QStringLiteral("Server & Accounts"),
                   {row(SettingsHubRow::server, QStringLiteral("storage"), QStringLiteral("Server Information"),
                        QStringLiteral("Server connection and account."), QStringLiteral("server")),
                    row(SettingsHubRow::integrations, QStringLiteral("hub"), QStringLiteral("Integrations"),
                        QStringLiteral("Deezer, Last.fm, ListenBrainz and other online services."), QStringLiteral("integrations"))}});
    // An unsupported equalizer keeps its place in the list; its subtitle gives the reason and the
    // disabled flag makes open() ignore it.
    groups.append(
        {QStringLiteral("Playback"),
         {row(SettingsHubRow::playback, QStringLiteral("graphic_eq"), QStringLiteral("Playback"),
              QStringLiteral("Stream quality, gapless, crossfade and equalizer."), QStringLiteral("playback"), true,
              v.playbackHasNewOptions),
          row(SettingsHubRow::equalizer, QStringLiteral("equalizer"), QStringLiteral("Equalizer"),
              v.equalizerSupported ? QStringLiteral("Shape your sound and save headphone profiles")
                                   : QStringLiteral("Equalizer is unavailable with this audio engine."),
              QStringLiteral("equalizer"), v.equalizerSupported)}});
    groups.append({QStringLiteral("Library & Storage"),
                   {row(SettingsHubRow::sync, QStringLiteral("sync"), QStringLiteral("Sync"),
                        QStringLiteral("Sync progress, history, and manual controls."), QStringLiteral("sync")),
                    row(SettingsHubRow::downloads, QStringLiteral("download"), QStringLiteral("Downloads"),
                        QStringLiteral("Manage offline downloads and queue."), QStringLiteral("downloads")),
                    row(SettingsHubRow::cache, QStringLiteral("folder_copy"), QStringLiteral("Storage & Cache"),
                        QStringLiteral("Manage on-device audio, artwork, and download storage."), QStringLiteral("cache")),
                    row(SettingsHubRow::unavailableItems, QStringLiteral("playlist_remove"), QStringLiteral("Unavailable Items"),
                        unavailableItemsSubtitle(v.pendingUnavailable), QStringLiteral("unavailable-items"))}});
    SettingsHubGroup look{QStringLiteral("Look & Feel"),
                          {row(SettingsHubRow::themes, QStringLiteral("palette"), QStringLiteral("Themes"),
                               QStringLiteral("Looks, colors, shapes and layout."), QStringLiteral("themes"), true,
                               v.themesHasNewOptions),
                           row(SettingsHubRow::interface, QStringLiteral("dashboard_customize"), QStringLiteral("Home & Library"),
                               QStringLiteral("Home sections, library pages and navigation."), QStringLiteral("interface"), true,
                               v.interfaceHasNewOptions)}};
    // Exactly one of the two rows is added, so the group has three entries on either kind of
    // device.
    look.entries.append(v.desktop ? row(SettingsHubRow::desktop, QStringLiteral("desktop_windows"), QStringLiteral("Desktop"),
                                        QStringLiteral("Window, navigation and keyboard shortcuts."), QStringLiteral("desktop"))
                                  : row(SettingsHubRow::haptics, QStringLiteral("vibration"), QStringLiteral("Haptics"),
                                        QStringLiteral("Vibration for taps and gestures."), QStringLiteral("haptics")));
    groups.append(look);
    // The quick customization row has an empty page on purpose: open() and settingsHubEntryKey()
    // recognise it by that. A second row without a page would share its key and its action.
    groups.append({QStringLiteral("Help & About"),
                   {row(SettingsHubRow::quickCustomization, QStringLiteral("auto_awesome"), QStringLiteral("Run Quick Customization"),
                        QStringLiteral("Review your listening and appearance preferences."), QString(), true,
                        v.quickCustomizationHasNewOptions),
                    row(SettingsHubRow::about, QStringLiteral("info"), QStringLiteral("About"), {}, QStringLiteral("about"))}});
    return groups;
}

QString settingsHubEntryKey(const SettingsHubEntry& entry)
{
    return entry.page.isEmpty() ? QStringLiteral("quickCustomization") : entry.page;
}

// Takes over the current scroll counter without acting on it, so requests from before this model
// existed do not scroll the page. followServer() is called once by hand because the signal reports
// only later changes.
SettingsScreenModel::SettingsScreenModel(Deps deps, Hooks hooks, QObject* parent)
    : QObject(parent), deps_(deps), hooks_(std::move(hooks))
{
    values_.equalizerSupported = deps_.equalizerSupported;
    scrollRequests_ = hooks_.scrollToTopRequest();
    connect(&deps_.serverConfig, &ServerConfigNotifier::changed, this, &SettingsScreenModel::followServer);
    followServer();
}

SettingsScreenModel::~SettingsScreenModel() = default;

void SettingsScreenModel::setDesktop(bool desktop)
{
    if (values_.desktop == desktop) {
        return;
    }
    values_.desktop = desktop;
    emit changed();
}

QList<SettingsHubGroup> SettingsScreenModel::groups() const
{
    return settingsHubGroups(values_);
}

QString SettingsHubEntry::key() const
{
    return settingsHubEntryKey(*this);
}

// Emits even when no badge changed, unlike the other setters here.
void SettingsScreenModel::setBadges(bool playback, bool themes, bool interface, bool quickCustomization)
{
    values_.playbackHasNewOptions = playback;
    values_.themesHasNewOptions = themes;
    values_.interfaceHasNewOptions = interface;
    values_.quickCustomizationHasNewOptions = quickCustomization;
    emit changed();
}

void SettingsScreenModel::setEqualizerSupported(bool supported)
{
    if (values_.equalizerSupported == supported) {
        return;
    }
    values_.equalizerSupported = supported;
    emit changed();
}

// Looks the row up in a freshly built list. A row that is not in it, such as haptics on a desktop,
// opens nothing.
void SettingsScreenModel::open(SettingsHubRow row)
{
    for (const SettingsHubGroup& group : settingsHubGroups(values_)) {
        for (const SettingsHubEntry& e : group.entries) {
            if (e.row != row) {
                continue;
            }
            // A row that is not enabled stays on screen with no tap.
            if (!e.enabled) {
                return;
            }
            if (!e.page.isEmpty()) {
                hooks_.openPage(e.page);
            } else {
                hooks_.openQuickCustomization();
            }
            return;
        }
    }
}

// The counter tells one request from the next: after 3, another 3 is ignored and 4 scrolls. Only a
// difference counts, so a counter that starts again from a lower number also scrolls.
void SettingsScreenModel::scrollToTopRequest(int counter)
{
    if (counter == scrollRequests_) {
        return;
    }
    scrollRequests_ = counter;
    emit scrollToTopRequested();
}

// Moves the count of unavailable items to the server now stored. Without a configuration, or with
// one that has no id yet, nothing is watched and the count is 0.
void SettingsScreenModel::followServer()
{
    const auto& model = deps_.serverConfig.model();
    const std::optional<qint64> id = model ? model->id : std::nullopt;
    // The notifier also signals changes that keep the id, such as an edited address; the running
    // query is then kept instead of being started again.
    if (id == serverId_ && (pending_ || !id)) {
        return;
    }
    serverId_ = id;
    pending_.reset();
    // Clears the previous server's count at once, so it is not shown for the new server while the
    // first result is awaited.
    setPending(0);
    if (id) {
        pending_ = deps_.database.librarySyncDao().watchPendingReviewCount(*id);
        connect(pending_.get(), &WatchQuery::updated, this, [this] {
            // The value may still be empty, and the count then stays as it is.
            if (pending_ && pending_->value()) {
                setPending(*pending_->value());
            }
        });
    }
}

// Query updates that bring the same count end here, so the hub is not rebuilt for them.
void SettingsScreenModel::setPending(qint64 count)
{
    if (values_.pendingUnavailable == count) {
        return;
    }
    values_.pendingUnavailable = count;
    emit changed();
}

// Copies the four highlight flags into the hub, now and after each change. A change in one cell
// passes on all four values. The lambda keeps a plain pointer to `cells`, so they must stay alive
// as long as one of them can signal.
void followSetupHighlightBadges(SettingsScreenModel& model, SetupHighlightCells& cells)
{
    SettingsScreenModel* hub = &model;
    SetupHighlightCells* source = &cells;
    auto update = [hub, source] {
        hub->setBadges(source->playbackHasNewOptions().value(), source->themesHasNewOptions().value(),
                       source->interfaceHasNewOptions().value(), source->quickCustomizationHasNewOptions().value());
    };
    for (StateCell* cell : std::initializer_list<StateCell*>{
             &cells.playbackHasNewOptions(), &cells.themesHasNewOptions(), &cells.interfaceHasNewOptions(),
             &cells.quickCustomizationHasNewOptions()}) {
        // With the hub as context object, the connections end when the model is destroyed.
        QObject::connect(cell, &StateCell::changed, hub, update);
    }
    // Connecting does not replay current values, so without this call the badges would stay unset
    // until the first change.
    update();
}

} // namespace tarlo

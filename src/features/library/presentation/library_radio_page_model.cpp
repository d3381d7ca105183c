/*
 * Turns the station cells into the Radio page's content and carries out the page's actions. A
 * changed list or query goes through rebuild, which stores sections_; the card getters combine
 * that with the playing station's id each time they are read. Actions look a station up by id in
 * the unfiltered cells, then pass it to playback, the menu or a new editor. One editor at a time
 * is current, tracked by editor_, and alive_ guards the callbacks given to playback, which may
 * outlive the model.
 */
#include "features/library/presentation/library_radio_page_model.h"

#include "common/state_cell_wait.h"
#include "features/library/data/radio_station_actions.h"
#include "features/player/presentation/collection_playback.h"
#include "providers/library_cells.h"
#include "providers/playback_state_cells.h"

#include <QUuid>

namespace tarlo {

namespace {

QList<RadioStationCard> stationCards(const QList<InternetRadioStation>& stations, const std::optional<QString>& currentId,
                                     bool isLocal)
{
    QList<RadioStationCard> list;
    for (const auto& station : stations) {
        // With no current id no card is marked. The flag also changes the subtitle, and a station
        // that has none gets an empty string.
        const bool current = currentId && *currentId == station.id;
        list.append({.id = station.id,
                     .name = station.name,
                     .subtitle = radioStationSubtitle(station, current).value_or(QString()),
                     .current = current,
                     .isLocal = isLocal});
    }
    return list;
}

} // namespace

LibraryRadioPageModel::LibraryRadioPageModel(Deps deps, Hooks hooks, QObject* parent)
    : QObject(parent)
    , deps_(std::move(deps))
    , hooks_(std::move(hooks))
    , menu_(RadioStationMenuViewModel::Inputs{
          .actions = [actions = deps_.radioStationActions]() -> RadioStationActions* { return &actions(); },
          .usesPointerMenus = hooks_.usesPointerMenus.function()})
{
    LibraryCells& library = deps_.library;
    connect(&library.localRadioStations(), &StateCell::changed, this, &LibraryRadioPageModel::rebuild);
    connect(&library.radioStations(), &StateCell::changed, this, &LibraryRadioPageModel::rebuild);
    // Neither the administrator flag nor the playing station is stored in sections_, so these two
    // only make the getters be read again, without a rebuild.
    connect(&deps_.serverUserIsAdmin, &StateCell::changed, this, &LibraryRadioPageModel::contentChanged);
    connect(&deps_.playbackState.currentRadioStationId(), &StateCell::changed, this,
            &LibraryRadioPageModel::contentChanged);
    connect(&menu_, &RadioStationMenuViewModel::changed, this, &LibraryRadioPageModel::menuChanged);
    // Only the id is passed on; openEditor looks the station up again, so the form starts from
    // what the cells hold now and not from the menu's copy.
    connect(&menu_, &RadioStationMenuViewModel::editRequested, this,
            [this](const InternetRadioStation& station, bool isLocal) { openEditor(station.id, isLocal); });
    connect(&menu_, &RadioStationMenuViewModel::noticeRequested, this, [this](const QString& text, const QString& level) {
        if (level == QStringLiteral("error"))
            hooks_.notifyError(text);
        else
            hooks_.notifyInfo(text);
    });
    rebuild();
}

// The flag goes down first, so playback callbacks that still hold a weak reference turn into
// no-ops before the menu is unmounted and the members are destroyed.
LibraryRadioPageModel::~LibraryRadioPageModel()
{
    *alive_ = false;
    menu_.setMounted(false);
}

void LibraryRadioPageModel::setQuery(const QString& query)
{
    if (query == query_)
        return;
    query_ = query;
    rebuild();
}

void LibraryRadioPageModel::rebuild()
{
    LibraryCells& library = deps_.library;
    const QList<InternetRadioStation> device =
        library.localRadioStations().state().value.value_or(QList<InternetRadioStation>{});
    const auto& server = library.radioStations().state();
    std::optional<QString> error;
    // An error counts only once loading has stopped. During a new attempt with no earlier list and
    // no device stations the page therefore goes back to its loading state.
    if (server.hasError() && !server.loading)
        error = radioLoadErrorText(server.error);
    // A failure with an earlier list keeps showing that list.
    if (server.hasValue())
        error.reset();
    sections_ = buildRadioSections(device, server.value, query_, error);
    if (error && device.isEmpty())
        sections_.empty = RadioSections::Empty::none;
    emit contentChanged();
}

bool LibraryRadioPageModel::fullPageError() const
{
    // The device cell is checked besides the filtered sections: a filter that hides each device
    // station must not turn a server failure into a full-page error. When this is true,
    // loadError() returns an empty string, so the text is offered through errorText() alone.
    return sections_.loadError && sections_.device.isEmpty() && sections_.server.isEmpty()
           && deps_.library.localRadioStations().state().value.value_or(QList<InternetRadioStation>{}).isEmpty();
}

bool LibraryRadioPageModel::serverActions() const
{
    // Until the cell has a value the user counts as no administrator.
    return deps_.serverUserIsAdmin.state().value.value_or(false);
}

QList<RadioStationCard> LibraryRadioPageModel::deviceStations() const
{
    return stationCards(sections_.device, deps_.playbackState.currentRadioStationId().value(), true);
}

QList<RadioStationCard> LibraryRadioPageModel::serverStations() const
{
    return stationCards(sections_.server, deps_.playbackState.currentRadioStationId().value(), false);
}

std::optional<InternetRadioStation> LibraryRadioPageModel::stationById(const QString& id, bool* isLocal) const
{
    LibraryCells& library = deps_.library;
    // The device list is searched first, so an id present in both lists resolves to the device
    // station. When nothing matches, isLocal is left as the caller set it.
    for (const auto& station : library.localRadioStations().state().value.value_or(QList<InternetRadioStation>{})) {
        if (station.id == id) {
            if (isLocal)
                *isLocal = true;
            return station;
        }
    }
    for (const auto& station : library.radioStations().state().value.value_or(QList<InternetRadioStation>{})) {
        if (station.id == id) {
            if (isLocal)
                *isLocal = false;
            return station;
        }
    }
    return std::nullopt;
}

void LibraryRadioPageModel::pageShown()
{
    // A read already under way will bring the list, so no second one is started.
    if (!deps_.library.radioStations().state().loading)
        deps_.library.reloadRadioStations();
}

QCoro::Task<void> LibraryRadioPageModel::refreshStations()
{
    AsyncCell<QList<InternetRadioStation>>& stations = deps_.library.radioStations();
    // The cell can disappear during the wait, which would leave the plain reference dangling; the
    // loop therefore tests this pointer before it reads the state. The loop also relies on
    // reloadRadioStations having raised loading by the time it returns, as it would otherwise end
    // at once. After the first wait it uses only locals, not the model.
    QPointer<StateCell> cell(&stations);
    deps_.library.reloadRadioStations();
    // A failure that is retried later has ended this read too.
    while (cell && stations.state().loading && !stations.state().retryPending) {
        co_await nextChangeOf(cell);
    }
}

void LibraryRadioPageModel::retry()
{
    deps_.library.reloadRadioStations();
}

void LibraryRadioPageModel::toggle(const QString& stationId)
{
    const std::optional<InternetRadioStation> station = stationById(stationId);
    if (!station)
        return;
    const std::optional<QString> current = deps_.playbackState.currentRadioStationId().value();
    PlaybackViewContext view;
    // Playback may call back after the model is gone. The callbacks hold a weak reference to the
    // flag and a copy of the notice hook instead of this, so a late error is dropped quietly.
    std::weak_ptr<bool> alive = alive_;
    view.isMounted = [alive] {
        const auto flag = alive.lock();
        return flag && *flag;
    };
    view.showErrorNotice = [alive, notify = hooks_.notifyError](QString message) {
        const auto flag = alive.lock();
        if (flag && *flag)
            notify(message);
    };
    // The last argument tells whether the chosen station is already the current one.
    toggleRadioStationPlayback(deps_.playback, std::move(view), *station, current && *current == stationId);
}

void LibraryRadioPageModel::openActions(const QString& stationId, bool isLocal, double x, double y, bool anchored)
{
    // Server stations change only for an administrator.
    if (!isLocal && !serverActions())
        return;
    const std::optional<InternetRadioStation> station = stationById(stationId);
    if (!station)
        return;
    // Without an anchor x and y are ignored.
    menu_.showRadioStationActionMenu(*station, anchored ? std::optional<QPointF>(QPointF(x, y)) : std::nullopt, isLocal);
}

void LibraryRadioPageModel::openEditor(const QString& stationId, bool isLocal)
{
    std::optional<InternetRadioStation> existing;
    if (!stationId.isEmpty()) {
        // The lookup overwrites isLocal with the list the station was found in, so the
        // administrator check below does not depend on what the caller passed.
        existing = stationById(stationId, &isLocal);
        if (!existing)
            return;
        // Server stations change only for an administrator.
        if (!isLocal && !serverActions())
            return;
    } else {
        // A new station starts out as a device station, whatever the caller passed; the switch in
        // the form can send it to the server.
        isLocal = true;
    }
    // Worked out once as the form opens. A later change of administrator rights or of the server
    // list does not alter an open form.
    const bool offered = RadioStationEditor::serverSaveOffered(existing, isLocal, serverActions(),
                                                               deps_.library.radioStations().state().hasValue());
    RequiredHook<RadioStationActions&()> actions = deps_.radioStationActions;
    // One key per opened form: a retry after a lost answer joins the first try.
    const QString creationKey = QStringLiteral("new:") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Holds copies of the hook and the key, not the model. The hook is called only when a save
    // starts, so opening a form does not create the station actions.
    RadioStationEditor::Save save = [actions, creationKey](std::optional<InternetRadioStation> station,
                                                         QString homePageUrl, bool isDeviceStation, bool moveToServer,
                                                         QString name,
                                                         QString streamUrl) -> QCoro::Task<RadioStationSaveResult> {
        return actions().saveStation(std::move(station), std::move(homePageUrl),
                                                                  isDeviceStation, moveToServer, std::move(name),
                                                                  std::move(streamUrl), creationKey);
    };
    // Reached only after the early returns, so a request for an unknown or forbidden station
    // leaves an open editor alone.
    closeEditor();
    auto* editor = new RadioStationEditor(existing, isLocal, offered, std::move(save), this);
    connect(editor, &RadioStationEditor::closed, this, [this, editor](bool deviceCopyKept) {
        if (deviceCopyKept)
            hooks_.notifyInfo(RadioStationEditor::deviceCopyKeptNotice());
        // An editor that was replaced lives until its deferred deletion and may still finish a
        // save. Its notice is shown, but it must not close the editor that took its place.
        if (editor_ == editor)
            closeEditor();
    });
    editor_ = editor;
    emit editorChanged();
}

void LibraryRadioPageModel::closeEditor()
{
    if (!editor_)
        return;
    // The pointer is cleared before the signal, so readers of editor() already see null. Deletion
    // is deferred because this can run inside the editor's own closed signal, with its save()
    // still on the stack.
    RadioStationEditor* editor = editor_;
    editor_.clear();
    editor->deleteLater();
    emit editorChanged();
}

} // namespace tarlo

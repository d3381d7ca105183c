/*
 * Holds the rules behind the radio page and the state of its station editor. The free functions
 * keep no state: they filter the device and server lists, turn them into sections or one
 * empty-state message, and word subtitles and load errors. The editor copies a station's fields,
 * takes edits through its setters and hands them to an injected save callback. While that call
 * runs, saving_ locks the form; it ends with closed on success, or with error fields set and
 * changed emitted.
 */
#include "features/library/presentation/library_radio_page.h"

#include "api/subsonic_exception.h"
#include "common/detached_task.h"
#include "features/player/domain/playback_types.h"
#include "utils/search_text.h"

#include <QPointer>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace tarlo {

namespace {

const QString kAddressError = QStringLiteral("Enter a full address starting with http:// or https://.");

bool isMissingEndpoint(const SubsonicApiException& error)
{
    // The error's own code and the HTTP status are both tried, as either may carry the 404 or 501.
    for (const auto value : {error.code(), error.httpStatus()}) {
        if (value == 404 || value == 501)
            return true;
    }
    return false;
}

} // namespace

QString radioLoadErrorText(const std::exception_ptr& error)
{
    // Rethrowing is how the stored exception's type is read. A null pointer throws nothing and,
    // like a generic error that is not a missing endpoint, falls through to the connection text.
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const RadioPlaybackBlockedException&) {
        return QStringLiteral("Online services are off. Turn them on in Integrations to play stations outside your server.");
    } catch (const SubsonicNotFoundException&) {
        return QStringLiteral("This server does not expose internet radio station endpoints.");
    } catch (const SubsonicGenericException& e) {
        if (isMissingEndpoint(e))
            return QStringLiteral("This server does not expose internet radio station endpoints.");
    } catch (...) {
    }
    return QStringLiteral("Check your connection and try again.");
}

int radioSectionColumns(double contentWidth)
{
    if (contentWidth < 600)
        return 1;
    // n tiles need n * 292 - 12 in width, as the last has no spacing after it, hence the added 12.
    // A width of 863 gives 875 / 292, so 2 columns, and 864 gives 876 / 292 = 3. Two tiles would
    // fit from 572, but the check above keeps one column until 600.
    return std::max(1, int(std::floor((contentWidth + 12) / 292)));
}

std::optional<QString> radioStationSubtitle(const InternetRadioStation& station, bool current)
{
    if (current)
        return QStringLiteral("Now Playing");
    const QString host = QUrl(station.streamUrl, QUrl::TolerantMode).host();
    if (host.isEmpty())
        return std::nullopt;
    return host;
}

QList<InternetRadioStation> filterRadioStations(const QList<InternetRadioStation>& stations, const QString& query)
{
    // A query that is blank after trimming and normalizing keeps the whole list. Only the name is
    // matched, so typing a stream's host does not find its station by that address.
    const QString normalized = normalizeSearchText(query.trimmed());
    if (normalized.isEmpty())
        return stations;
    QList<InternetRadioStation> kept;
    for (const auto& station : stations) {
        if (anyFieldContains(normalized, {station.name}))
            kept.append(station);
    }
    return kept;
}

RadioSections buildRadioSections(const QList<InternetRadioStation>& deviceStations,
                                 const std::optional<QList<InternetRadioStation>>& serverStations,
                                 const QString& query, std::optional<QString> loadError)
{
    RadioSections sections;
    sections.device = filterRadioStations(deviceStations, query);
    sections.server = serverStations ? filterRadioStations(*serverStations, query) : QList<InternetRadioStation>{};
    // Taken from the unfiltered device list, so the title stays while a filter hides all the
    // device cards.
    sections.serverTitle = deviceStations.isEmpty() ? QString() : QStringLiteral("On Your Server");
    sections.loadError = std::move(loadError);
    // One visible station or a load error is enough to leave empty at none.
    if (!sections.device.isEmpty() || !sections.server.isEmpty() || sections.loadError)
        return sections;
    // Loading shows only when this device has no stations either. With three device stations, a
    // query matching none of them and no server list yet, the result is noMatches.
    if (!serverStations && deviceStations.isEmpty()) {
        sections.empty = RadioSections::Empty::loading;
        return sections;
    }
    // Looks at the unfiltered lists: a query typed when there are no stations at all leads to
    // noStations, since changing the filter would not help.
    const bool somethingToFilter = !deviceStations.isEmpty() || (serverStations && !serverStations->isEmpty());
    if (!normalizeSearchText(query.trimmed()).isEmpty() && somethingToFilter) {
        sections.empty = RadioSections::Empty::noMatches;
        sections.emptyTitle = QStringLiteral("No Stations Match \u201C") + query.trimmed() + QStringLiteral("\u201D");
        sections.emptyMessage = QStringLiteral("Try a different filter, or show all stations.");
        sections.emptyIcon = QStringLiteral("search_off");
    } else {
        sections.empty = RadioSections::Empty::noStations;
        sections.emptyTitle = QStringLiteral("No Radio Stations Found");
        sections.emptyMessage = QStringLiteral("Add a station to this device, or add internet radio stations on your server.");
        sections.emptyIcon = QStringLiteral("radio");
    }
    return sections;
}

bool RadioStationEditor::serverSaveOffered(const std::optional<InternetRadioStation>& existing, bool isLocal,
                                           bool userIsAdmin, bool serverListHasValue)
{
    return (!existing || isLocal) && userIsAdmin && serverListHasValue;
}

RadioStationEditor::RadioStationEditor(std::optional<InternetRadioStation> existing, bool isLocal,
                                       bool serverSaveAvailable, Save save, QObject* parent)
    : QObject(parent)
    , existing_(std::move(existing))
    , isLocal_(isLocal)
    , serverSaveAvailable_(serverSaveAvailable)
    , save_(std::move(save))
{
    // The form edits copies; existing_ keeps the station as it was opened and is passed to the
    // save callback beside the typed values.
    if (existing_) {
        name_ = existing_->name;
        streamUrl_ = existing_->streamUrl;
        homepage_ = existing_->homePageUrl.value_or(QString());
    }
}

QString RadioStationEditor::title() const
{
    return existing_ ? QStringLiteral("Edit Station") : QStringLiteral("Add Station");
}

void RadioStationEditor::edited()
{
    // Only the general failure clears on an edit. Field errors stay until the next save starts.
    saveFailed_ = false;
    emit changed();
}

void RadioStationEditor::setName(const QString& text)
{
    // Edits are refused during a save, whose values were already handed over. Unchanged text
    // returns early, so writing back the same value does not clear a failure message.
    if (saving_ || text == name_)
        return;
    name_ = text;
    edited();
}

void RadioStationEditor::setStreamUrl(const QString& text)
{
    if (saving_ || text == streamUrl_)
        return;
    streamUrl_ = text;
    edited();
}

void RadioStationEditor::setHomepage(const QString& text)
{
    if (saving_ || text == homepage_)
        return;
    homepage_ = text;
    edited();
}

void RadioStationEditor::setSaveOnServer(bool on)
{
    if (saving_ || !serverSaveAvailable_ || on == saveOnServer_)
        return;
    saveOnServer_ = on;
    edited();
}

QCoro::Task<std::optional<bool>> RadioStationEditor::save()
{
    if (saving_)
        co_return std::nullopt;
    saving_ = true;
    saveFailed_ = false;
    nameError_.clear();
    streamUrlError_.clear();
    homepageError_.clear();
    emit changed();
    // The editor can be deleted while the save is awaited, so no member may be touched afterwards
    // until this pointer is checked.
    QPointer<RadioStationEditor> self(this);
    // An existing station keeps its present place as the target, and moving is a separate flag. A
    // device station with the switch on gives isDeviceTarget true and move true; a new station
    // with it on gives false and false.
    const bool isDeviceTarget = existing_ ? isLocal_ : !saveOnServer_;
    const bool move = existing_ && isLocal_ && saveOnServer_;
    std::optional<RadioStationSaveResult> result;
    std::exception_ptr failure;
    try {
        result = co_await save_(existing_, homepage_, isDeviceTarget, move, name_, streamUrl_);
    } catch (...) {
        // Kept for later so that the check on self comes before the error handling, which writes
        // members.
        failure = std::current_exception();
    }
    if (!self)
        co_return std::nullopt;
    // saving_ stays true on success, so the finished form takes no more edits and no second save.
    if (result) {
        emit closed(result->deviceCopyKept);
        co_return result->deviceCopyKept;
    }
    saving_ = false;
    try {
        // Without a result the catch above has run, so failure is not null here, as rethrowing
        // requires.
        std::rethrow_exception(failure);
    } catch (const RadioStationArgumentException& e) {
        if (e.field() == QStringLiteral("name"))
            nameError_ = QStringLiteral("Enter a name for this station.");
        else if (e.field() == QStringLiteral("streamUrl"))
            streamUrlError_ = kAddressError;
        else if (e.field() == QStringLiteral("homePageUrl"))
            homepageError_ = kAddressError;
        else
            saveFailed_ = true;
    } catch (...) {
        saveFailed_ = true;
    }
    emit changed();
    co_return std::nullopt;
}

void RadioStationEditor::requestSave()
{
    // The caller gets no result; the outcome reaches it through closed or changed.
    launchDetached(save(), QStringLiteral("Radio station save"));
}

} // namespace tarlo

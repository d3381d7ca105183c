/*
 * Carries out saving, deleting and moving of radio stations, either through the server client or
 * through the device's DAO. The public methods hand their arguments and the shared State to free
 * coroutines, so a running request does not depend on the actions object. A save checks the form
 * first, then updates or creates on the server, moves a device station there, or writes to the
 * device. Creations that may be repeated go through createRecovery under a key that is forgotten
 * once the work is complete. Successful server changes end with onServerChanged; device changes do
 * not call it.
 */
#include "features/library/data/radio_station_actions.h"

#include "api/subsonic_api_client.h"

#include <QUrl>

namespace tarlo {

namespace {

// Reduces the stations to id and name, the form in which createRecovery looks for a station whose
// creation went unanswered.
QCoro::Task<QList<ServerListedItem>> listServerStations(SubsonicApiClient* api)
{
    const QList<InternetRadioStation> stations = co_await api->getInternetRadioStations();
    QList<ServerListedItem> items;
    for (const InternetRadioStation& station : stations) {
        items.append(ServerListedItem{station.id, station.name});
    }
    co_return items;
}

// The strings are taken by value so that the coroutine owns them while the request is suspended.
QCoro::Task<std::optional<QString>> createServerStation(SubsonicApiClient* api, QString name, QString streamUrl,
                                                        std::optional<QString> homePageUrl)
{
    co_await api->createInternetRadioStation(name, streamUrl, homePageUrl);
    // The endpoint answers no id; the recovery finds it by listing.
    co_return std::optional<QString>();
}

// Called at the point where the server is needed, so work on device stations succeeds without a
// client.
SubsonicApiClient& requireApiOf(const RadioStationActions::State& state)
{
    if (!state.api) {
        throw NoServerConnectionException();
    }
    return *state.api;
}

QCoro::Task<void> deleteStationWith(std::shared_ptr<RadioStationActions::State> state, InternetRadioStation station,
                                    bool isDeviceStation)
{
    if (isDeviceStation) {
        co_await state->stations->deleteStation(station.id);
        co_return;
    }
    SubsonicApiClient& api = requireApiOf(*state);
    co_await api.deleteInternetRadioStation(station.id);
    // Reached after the request has succeeded; a failed one throws past it. The check is needed
    // because calling an empty std::function throws.
    if (state->onServerChanged) {
        state->onServerChanged();
    }
}

QCoro::Task<RadioStationSaveResult> saveStationWith(std::shared_ptr<RadioStationActions::State> state,
                                                    std::optional<InternetRadioStation> existing,
                                                    QString homePageUrl, bool isDeviceStation, bool moveToServer,
                                                    QString name, QString streamUrl, std::optional<QString> creationKey)
{
    const QString trimmedName = name.trimmed();
    // All form checks come before the first request or write, so a rejected form changes nothing
    // on either side. The exception carries the name as typed, not the trimmed one.
    if (trimmedName.isEmpty()) {
        throw RadioStationArgumentException(QStringLiteral("name"), QStringLiteral("Station name is required"), name);
    }
    const QString stream = RadioStationActions::requireHttpUrl(streamUrl, QStringLiteral("streamUrl"));
    std::optional<QString> homePage;
    // A blank home page is valid and means none; other text must pass the same URL check as the
    // stream.
    if (!homePageUrl.trimmed().isEmpty()) {
        homePage = RadioStationActions::requireHttpUrl(homePageUrl.trimmed(), QStringLiteral("homePageUrl"));
    }

    if (!isDeviceStation || moveToServer) {
        SubsonicApiClient* api = &requireApiOf(*state);
        RadioStationSaveResult result;
        // A move without an existing station has nothing to take off the device, so it is handled
        // as a new server station.
        if (!moveToServer || !existing) {
            if (!existing && creationKey) {
                // A lost answer is settled by listing, so a second save of
                // the same form never makes a second station.
                LocalRadioStationsTableData snapshot;
                snapshot.id = *creationKey;
                snapshot.name = trimmedName;
                snapshot.streamUrl = stream;
                snapshot.homePageUrl = homePage;
                ServerCreateRecovery<LocalRadioStationsTableData>::CreateFn create = [api, trimmedName, stream,
                                                                                      homePage] {
                    return createServerStation(api, trimmedName, stream, homePage);
                };
                ServerCreateRecovery<LocalRadioStationsTableData>::ListFn list = [api] {
                    return listServerStations(api);
                };
                // If run throws, forget is skipped and the key stays known, so saving the form
                // again can pick up the earlier attempt.
                co_await state->createRecovery.run(*creationKey, create, list, trimmedName, snapshot);
                state->createRecovery.forget(*creationKey);
            } else if (!existing) {
                // Without a creation key there is nothing to recognise a repeated save by, so this
                // request goes out directly.
                co_await api->createInternetRadioStation(trimmedName, stream, homePage);
            } else {
                // The update takes a plain string, so a removed home page is sent as an empty one.
                co_await api->updateInternetRadioStation(existing->id, trimmedName, stream,
                                                         homePage.value_or(QString()));
            }
        } else {
            // Records the device station as it was when the move began, not the edited form
            // values, because the later deletion compares against it.
            LocalRadioStationsTableData snapshot;
            snapshot.id = existing->id;
            snapshot.name = existing->name;
            snapshot.streamUrl = existing->streamUrl;
            snapshot.homePageUrl = existing->homePageUrl;
            // Plain pointers will do: this task holds the state, and the
            // client with it, until the run ends.
            ServerCreateRecovery<LocalRadioStationsTableData>::CreateFn create = [api, trimmedName, stream, homePage] {
                return createServerStation(api, trimmedName, stream, homePage);
            };
            ServerCreateRecovery<LocalRadioStationsTableData>::ListFn list = [api] { return listServerStations(api); };
            // The station's own id is the recovery key, so a repeated move of the same station
            // meets its earlier attempt.
            const auto created = co_await state->createRecovery.run(existing->id, create, list, trimmedName, snapshot);
            // The device copy goes after the server has the station; in the other order a failed
            // request would lose it. If the copy was changed in the meantime it stays, and the key
            // is kept as well.
            result.deviceCopyKept = co_await state->stations->deleteStationUnlessChanged(created.snapshot);
            if (!result.deviceCopyKept) {
                state->createRecovery.forget(existing->id);
            }
        }
        if (state->onServerChanged) {
            state->onServerChanged();
        }
        co_return result;
    }

    // An empty id stands for a new device station, while an existing id makes the upsert address
    // that station.
    std::optional<QString> id;
    if (existing) {
        id = existing->id;
    }
    co_await state->stations->upsertStation(id, trimmedName, stream, homePage);
    co_return RadioStationSaveResult{};
}

} // namespace

// Neither pointer is owned here, so client and DAO must outlive both this object and its running
// requests. A null client is accepted and is reported when an action needs the server.
RadioStationActions::RadioStationActions(SubsonicApiClient* api, LocalRadioStationDao& stations,
                                         std::function<void()> onServerChanged)
    : state_(std::make_shared<State>())
{
    state_->api = api;
    state_->stations = &stations;
    state_->onServerChanged = std::move(onServerChanged);
}

RadioStationActions::RadioStationActions(LocalRadioStationDao& stations, std::shared_ptr<SubsonicApiClient> api,
                                         std::function<void()> onServerChanged)
    : RadioStationActions(api.get(), stations, std::move(onServerChanged))
{
    // The delegated constructor has already stored the raw pointer, so moving the owner now leaves
    // it valid. Held in State, the client also survives until the last request ends.
    state_->ownedApi = std::move(api);
}

SubsonicApiClient& RadioStationActions::requireApi() const
{
    return requireApiOf(*state_);
}

QString RadioStationActions::requireHttpUrl(const QString& value, const QString& field)
{
    // Returns the trimmed text itself, not a form rebuilt by QUrl, so the spelling is kept. The
    // scheme is lowercased just for the comparison, which lets "HTTP" pass. Text without a scheme
    // counts as relative and is refused, as is a URL without a host.
    const QString trimmed = value.trimmed();
    const QUrl url(trimmed, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.isRelative() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty()) {
        throw RadioStationArgumentException(field, QStringLiteral("An absolute HTTP(S) URL is required"), value);
    }
    return trimmed;
}

QCoro::Task<void> RadioStationActions::deleteStation(InternetRadioStation station, bool isDeviceStation)
{
    // Not a coroutine itself: the task holds the state, never this object.
    return deleteStationWith(state_, std::move(station), isDeviceStation);
}

QCoro::Task<RadioStationSaveResult> RadioStationActions::saveStation(std::optional<InternetRadioStation> existing,
                                                                     QString homePageUrl, bool isDeviceStation,
                                                                     bool moveToServer, QString name,
                                                                     QString streamUrl,
                                                                     std::optional<QString> creationKey)
{
    // Also a plain function that passes state_ on by value, so the returned task can outlive the
    // actions object.
    return saveStationWith(state_, std::move(existing), std::move(homePageUrl), isDeviceStation, moveToServer,
                           std::move(name), std::move(streamUrl), std::move(creationKey));
}

} // namespace tarlo

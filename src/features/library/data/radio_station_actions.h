#pragma once

#include "api/models/browse_models.h"
#include "api/server_create_recovery.h"
#include "database/daos/local_radio_station_dao.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace tarlo {

class SubsonicApiClient;

// A station form field that does not hold what it must; `field` names it.
class RadioStationArgumentException : public std::invalid_argument, public NamedError {
public:
    RadioStationArgumentException(QString field, const QString& message, QString value)
        : std::invalid_argument(message.toStdString())
        , field_(std::move(field))
        , value_(std::move(value))
    {
    }
    const QString& field() const { return field_; }
    const QString& value() const { return value_; }
    const char* typeName() const override { return "ArgumentError"; }

private:
    QString field_;
    QString value_;
};

class RadioStationStateException : public std::logic_error, public NamedError {
public:
    using std::logic_error::logic_error;
    const char* typeName() const override { return "StateError"; }
};

inline constexpr char kNoServerConnectionMessage[] = "No server connection available";

// Fails an action that needs the server while none is connected.
class NoServerConnectionException : public RadioStationStateException {
public:
    NoServerConnectionException() : RadioStationStateException(kNoServerConnectionMessage) {}
};

struct RadioStationSaveResult {
    // A device station moved to the server keeps its device copy because it
    // was changed while the move was under way.
    bool deviceCopyKept = false;
};

// Saves and deletes internet radio stations on the server or on this
// device, and moves a device station to the server without losing it.
class RadioStationActions {
public:
    RadioStationActions(SubsonicApiClient* api, LocalRadioStationDao& stations, std::function<void()> onServerChanged);
    // Keeps the client alive as long as the actions (the graph rebuilds them per client).
    RadioStationActions(LocalRadioStationDao& stations, std::shared_ptr<SubsonicApiClient> api,
                        std::function<void()> onServerChanged);

    SubsonicApiClient& requireApi() const;
    static QString requireHttpUrl(const QString& value, const QString& field);

    QCoro::Task<void> deleteStation(InternetRadioStation station, bool isDeviceStation);
    // `creationKey` names the form a new server station comes from; saving
    // the same form again after a lost answer finds the station made by the
    // first try instead of making a second one.
    QCoro::Task<RadioStationSaveResult> saveStation(std::optional<InternetRadioStation> existing, QString homePageUrl,
                                                    bool isDeviceStation, bool moveToServer, QString name,
                                                    QString streamUrl, std::optional<QString> creationKey = {});

    // What a request needs, held by the request itself: the graph replaces
    // the actions when the client changes, also while a request is under way.
    struct State {
        std::shared_ptr<SubsonicApiClient> ownedApi;
        SubsonicApiClient* api = nullptr;
        LocalRadioStationDao* stations = nullptr;
        ServerCreateRecovery<LocalRadioStationsTableData> createRecovery;
        std::function<void()> onServerChanged;
    };

private:
    std::shared_ptr<State> state_;
};

} // namespace tarlo

#pragma once

#include "features/server/data/server_address_probe.h"
#include "features/server/domain/server_address_role.h"
#include "features/server/domain/server_config_model.h"

#include <QObject>
#include <QString>

#include <optional>

namespace tarlo {

class ServerConfigNotifier;

// The message that stops saving a second address whose check gave this
// status; empty for the statuses that may be saved (an unreachable or
// unconfirmed address is stored: the home one rarely answers from outside).
QString secondAddressProbeMessage(AddressProbeStatus status);
// The role a new second address starts with: home when the first address is
// a public one, outside when it is on the local network (or unreadable).
bool initialSecondAddressIsHome(const ServerConfigModel& configuration);

// The dialog that adds, changes or removes the second address of the
// signed-in server and says whether it is the home or the outside one.
// `closeRequested(true)` after a save or a removal, `(false)` on Cancel.
class SecondAddressFormModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString address READ address WRITE setAddress NOTIFY changed)
    Q_PROPERTY(bool isHome READ isHome NOTIFY changed)
    // The role control: the chosen role, disabled while saving.
    Q_PROPERTY(tarlo::SecondAddressRoleChooser* roleChooser READ roleChooser CONSTANT)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    // The check of the last Save, or why the address was refused.
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(QString hint READ hint NOTIFY changed)
    Q_PROPERTY(bool plainHttp READ plainHttp NOTIFY changed)
    Q_PROPERTY(QString otherCaption READ otherCaption NOTIFY changed)
    Q_PROPERTY(QString otherAddress READ otherAddress CONSTANT)
    Q_PROPERTY(bool canRemove READ canRemove CONSTANT)

public:
    SecondAddressFormModel(ServerConfigNotifier& notifier, ServerConfigModel configuration, QObject* parent = nullptr);
    ~SecondAddressFormModel() override;

    QString address() const { return address_; }
    void setAddress(const QString& address);
    bool isHome() const { return isHome_; }
    SecondAddressRoleChooser* roleChooser() const { return roleChooser_; }
    bool saving() const { return saving_; }
    QString errorText() const { return error_; }
    QString hint() const;
    bool plainHttp() const;
    QString otherCaption() const;
    QString otherAddress() const;
    bool canRemove() const;

    // Ignored while saving.
    Q_INVOKABLE void chooseRole(bool isHome);
    Q_INVOKABLE void save();
    Q_INVOKABLE void remove();
    Q_INVOKABLE void cancel();

    // For the save and removal runs.
    void finishSaving(const QString& error);
    void setSavingDone();

signals:
    void changed();
    void closeRequested(bool changed);

private:
    void followRoleChooser();

    SecondAddressRoleChooser* roleChooser_;
    ServerConfigNotifier& notifier_;
    ServerConfigModel configuration_;
    QString address_;
    bool isHome_ = false;
    bool saving_ = false;
    QString error_;
};

} // namespace tarlo

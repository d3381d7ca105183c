#include "features/settings/presentation/second_address_form.h"

#include "common/detached_task.h"
#include "features/server/data/server_config_notifier.h"
#include "features/settings/presentation/server_address_checks.h"

#include <QPointer>

#include <exception>
#include <functional>

namespace tarlo {

QString secondAddressProbeMessage(AddressProbeStatus status)
{
    return probeStatusWarning(status);
}

bool initialSecondAddressIsHome(const ServerConfigModel& configuration)
{
    if (configuration.alternateUrl && !configuration.alternateUrl->isEmpty()) {
        return configuration.alternateIsInternal;
    }
    // An unreadable first address counts as an empty host name: local.
    const std::optional<QUrl> first = parseServerUri(configuration.url);
    return !isLocalHost(first ? first->host() : QString());
}

namespace {

// Free, with copies: the dialog may close while the addresses answer.
QCoro::Task<void> runSave(ServerConfigNotifier* notifier, ServerConfigModel configuration, QString address,
                          bool isHome, QPointer<SecondAddressFormModel> form)
{
    const ServerAddressRole role = isHome ? ServerAddressRole::internal : ServerAddressRole::external;
    std::exception_ptr failure;
    try {
        // Named: a callable made inside the await would be destroyed twice (g++ 12).
        const std::function<QCoro::Task<void>(ServerFingerprint)> noCallback;
        const AddressProbePair pair = co_await probeBothAddresses(configuration, address, role, noCallback);
        if (const QString message = secondAddressProbeMessage(pair.second.status); !message.isEmpty()) {
            if (form) {
                form->finishSaving(message);
            }
            co_return;
        }
        std::optional<ServerFingerprint> identity;
        if (pair.first.status == AddressProbeStatus::ok && pair.first.fingerprint &&
            canIdentifyServer(*pair.first.fingerprint)) {
            identity = pair.first.fingerprint;
        }
        co_await notifier->setSecondAddress(address, isHome, identity);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The dialog stays open with the typed text and no message; the
        // failure goes on to the handler of failed work.
        if (form) {
            form->setSavingDone();
        }
        std::rethrow_exception(failure);
    }
    if (form) {
        form->setSavingDone();
        emit form->closeRequested(true);
    }
}

QCoro::Task<void> runRemove(ServerConfigNotifier* notifier, QPointer<SecondAddressFormModel> form)
{
    std::exception_ptr failure;
    try {
        co_await notifier->setSecondAddress(std::nullopt, false);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (form) {
            form->setSavingDone();
        }
        std::rethrow_exception(failure);
    }
    if (form) {
        form->setSavingDone();
        emit form->closeRequested(true);
    }
}

} // namespace

SecondAddressFormModel::SecondAddressFormModel(ServerConfigNotifier& notifier, ServerConfigModel configuration,
                                               QObject* parent)
    : QObject(parent)
    , roleChooser_(new SecondAddressRoleChooser(this))
    , notifier_(notifier)
    , configuration_(std::move(configuration))
    , address_(configuration_.alternateUrl.value_or(QString()))
    , isHome_(initialSecondAddressIsHome(configuration_))
{
    connect(this, &SecondAddressFormModel::changed, this, &SecondAddressFormModel::followRoleChooser);
    followRoleChooser();
}

void SecondAddressFormModel::followRoleChooser()
{
    SecondAddressRoleChooser::OnChanged choose;
    if (!saving_) {
        choose = [this](bool isHome) { chooseRole(isHome); };
    }
    roleChooser_->setState(isHome_, std::move(choose));
}

SecondAddressFormModel::~SecondAddressFormModel() = default;

void SecondAddressFormModel::setAddress(const QString& address)
{
    if (address_ == address) {
        return;
    }
    address_ = address;
    // A new text is checked again at the next Save.
    error_.clear();
    emit changed();
}

QString SecondAddressFormModel::hint() const
{
    return isHome_ ? QStringLiteral("https://192.168.1.20:4533") : QStringLiteral("https://music.example.com");
}

bool SecondAddressFormModel::plainHttp() const
{
    const std::optional<QUrl> parsed = parseServerUri(address_);
    return parsed && parsed->scheme().toLower() == QLatin1String("http");
}

QString SecondAddressFormModel::otherCaption() const
{
    return isHome_ ? QStringLiteral("Your outside address") : QStringLiteral("Your home address");
}

QString SecondAddressFormModel::otherAddress() const
{
    return withoutUserInfo(configuration_.url);
}

bool SecondAddressFormModel::canRemove() const
{
    return configuration_.alternateUrl && !configuration_.alternateUrl->isEmpty();
}

void SecondAddressFormModel::chooseRole(bool isHome)
{
    if (saving_ || isHome_ == isHome) {
        return;
    }
    isHome_ = isHome;
    emit changed();
}

void SecondAddressFormModel::save()
{
    if (saving_) {
        return;
    }
    if (const QString invalid = validateSecondAddress(address_, configuration_.url); !invalid.isEmpty()) {
        error_ = invalid;
        emit changed();
        return;
    }
    saving_ = true;
    error_.clear();
    emit changed();
    launchDetached(runSave(&notifier_, configuration_, trimServerUrlInput(address_), isHome_,
                           QPointer<SecondAddressFormModel>(this)),
                   QStringLiteral("Saving the second address"));
}

void SecondAddressFormModel::remove()
{
    if (saving_ || !canRemove()) {
        return;
    }
    saving_ = true;
    error_.clear();
    emit changed();
    launchDetached(runRemove(&notifier_, QPointer<SecondAddressFormModel>(this)),
                   QStringLiteral("Removing the second address"));
}

void SecondAddressFormModel::cancel()
{
    if (!saving_) {
        emit closeRequested(false);
    }
}

void SecondAddressFormModel::finishSaving(const QString& error)
{
    saving_ = false;
    error_ = error;
    emit changed();
}

void SecondAddressFormModel::setSavingDone()
{
    saving_ = false;
    emit changed();
}

} // namespace tarlo

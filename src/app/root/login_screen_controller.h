#pragma once

#include "routing/app_notice_controller.h"
#include "common/completer.h"
#include "features/server/presentation/login_view_model.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace tarlo {

class ServerConnectionService;

// What the sign-in screen holds while it is shown: the form's view-model over
// the graph's services, the screen's own notices, and the question before a
// different server replaces the local library. Made by the screen, gone with it.
class LoginScreenController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the root")
    Q_PROPERTY(tarlo::LoginViewModel* form READ form CONSTANT)
    Q_PROPERTY(tarlo::AppNoticeController* notices READ notices CONSTANT)
    Q_PROPERTY(bool confirmingReplace READ confirmingReplace NOTIFY confirmingReplaceChanged)

public:
    // `services.confirmReplaceLocalData` is the screen's own question;
    // `navigate` takes the location the form asks for.
    LoginScreenController(LoginFlowServices services, std::function<void(QString)> navigate,
                          std::unique_ptr<ServerConnectionService> connection = {}, QObject* parent = nullptr);
    ~LoginScreenController() override;

    LoginViewModel* form() const { return form_.get(); }
    AppNoticeController* notices() const { return notices_; }
    bool confirmingReplace() const { return replaceAnswer_.has_value(); }

    // Fills address and user name from the retained server, once one shows
    // and while both fields are empty; the screen calls it at start and the
    // root view whenever the stored server changes.
    void lookForRetainedServer();

    // The answer to "Replace Local Server Data?".
    Q_INVOKABLE void answerReplaceLocalData(bool confirmed);

signals:
    void confirmingReplaceChanged();

private:
    QCoro::Task<bool> askReplaceLocalData();

    std::unique_ptr<ServerConnectionService> connection_;
    AppNoticeController* notices_ = nullptr;
    std::optional<Completer<bool>> replaceAnswer_;
    std::unique_ptr<LoginViewModel> form_;
};

} // namespace tarlo

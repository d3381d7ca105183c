/*
 * Connects the sign-in form to its screen: the form's notices go to the screen's notice
 * controller, its navigation requests to the caller's function, and its question about replacing
 * local data to a pending answer that the screen shows. The form's side waits in
 * askReplaceLocalData until answerReplaceLocalData, or the destructor, completes that answer.
 */
#include "app/root/login_screen_controller.h"

#include "common/detached_task.h"
#include "features/server/data/server_config_notifier.h"
#include "features/server/data/server_config_repository.h"
#include "features/server/data/server_connection_service.h"
#include "features/server/data/session_lifecycle_service.h"

namespace tarlo {

LoginScreenController::LoginScreenController(LoginFlowServices services, std::function<void(QString)> navigate,
                                             std::unique_ptr<ServerConnectionService> connection, QObject* parent)
    : QObject(parent)
    , connection_(std::move(connection))
    , notices_(new AppNoticeController(this))
{
    // A connection handed to the screen takes the place of the one in the services. The form gets
    // a bare pointer, so the screen keeps ownership for as long as the form lives.
    if (connection_) {
        services.connection = connection_.get();
    }
    services.confirmReplaceLocalData = [this] { return askReplaceLocalData(); };
    form_ = std::make_unique<LoginViewModel>(std::move(services));
    connect(form_.get(), &LoginViewModel::noticeShown, notices_,
            [notices = notices_](const QString& text, const QString& level) {
                notices->show(text, AppNoticeController::levelOf(level));
            });
    connect(form_.get(), &LoginViewModel::navigationRequested, this,
            [navigate = std::move(navigate)](const QString& location) {
                if (navigate) {
                    navigate(location);
                }
            });
    lookForRetainedServer();
}

void LoginScreenController::lookForRetainedServer()
{
    launchDetached(form_->prefillFromRetainedServer(), QStringLiteral("Sign-in prefill"));
}

LoginScreenController::~LoginScreenController()
{
    // The form goes first: a connect waiting for the answer then finds it
    // gone and touches nothing.
    form_.reset();
    if (replaceAnswer_) {
        replaceAnswer_->complete(false);
    }
}

QCoro::Task<bool> LoginScreenController::askReplaceLocalData()
{
    // A second request while the question is open joins the same answer and raises no further
    // signal.
    if (!replaceAnswer_) {
        replaceAnswer_.emplace();
        emit confirmingReplaceChanged();
    }
    const Completer<bool> answer = *replaceAnswer_;
    co_return co_await answer.wait();
}

void LoginScreenController::answerReplaceLocalData(bool confirmed)
{
    if (!replaceAnswer_) {
        return;
    }
    // The member is cleared before the answer is completed, so a waiter that resumes sees no open
    // question and can ask a new one.
    const Completer<bool> answer = *replaceAnswer_;
    replaceAnswer_.reset();
    emit confirmingReplaceChanged();
    answer.complete(confirmed);
}

} // namespace tarlo

#pragma once

#include "features/library/presentation/required_library_rebuild_screen_state.h"
#include "routing/app_notice_controller.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace tarlo {

class LibrarySyncController;
class RequiredLibraryRebuildCell;
class SessionTransitionController;
template <typename T>
class ValueCell;

// The screen's arguments of "/initial-sync" and "/library-rebuild"; none for
// any other location, a missing or unknown reason, and "initial-login" on
// "/library-rebuild" (a first sign-in comes through "/initial-sync").
std::optional<RequiredLibraryRebuildScreenArguments> requiredLibraryRebuildScreenArgumentsOf(const QString& location);

// What the rebuild screen holds while it is shown: its state over the
// rebuild controller of its reason (held, so the rebuild is not dropped
// while the page shows it), the library sync, the sign-out progress and the
// onboarding answer, and the page's own notices. Made by the page, gone with it.
class RequiredLibraryRebuildScreenController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the root")
    Q_PROPERTY(tarlo::RequiredLibraryRebuildScreenState* state READ state CONSTANT)
    Q_PROPERTY(tarlo::AppNoticeController* notices READ notices CONSTANT)

public:
    struct Sources {
        std::function<std::shared_ptr<RequiredLibraryRebuildCell>(RequiredLibraryRebuildReason)> rebuild;
        LibrarySyncController* sync = nullptr;
        SessionTransitionController* transitions = nullptr;
        ValueCell<std::optional<bool>>* onboardingRequired = nullptr;
        std::function<void(const QString&)> navigate;
        std::function<QString()> serverHost;
    };

    RequiredLibraryRebuildScreenController(RequiredLibraryRebuildScreenArguments arguments, Sources sources,
                                           QObject* parent = nullptr);
    ~RequiredLibraryRebuildScreenController() override;

    RequiredLibraryRebuildScreenState* state() const { return state_.get(); }
    AppNoticeController* notices() const { return notices_; }

    // The router kept the page for a changed location; one that is no
    // longer a rebuild location changes nothing.
    Q_INVOKABLE void setLocation(const QString& location);

private:
    void watch(RequiredLibraryRebuildReason reason);

    Sources sources_;
    AppNoticeController* notices_ = nullptr;
    std::shared_ptr<RequiredLibraryRebuildCell> cell_;
    QMetaObject::Connection cellConnection_;
    std::unique_ptr<RequiredLibraryRebuildScreenState> state_;
};

} // namespace tarlo

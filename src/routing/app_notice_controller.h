#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <optional>

namespace tarlo {

namespace AppNoticeLevels {
Q_NAMESPACE
enum class AppNoticeLevel { info, success, error };
Q_ENUM_NS(AppNoticeLevel)
} // namespace AppNoticeLevels
using AppNoticeLevels::AppNoticeLevel;

struct AppNotice {
    // Strictly increasing within its controller: the host tells a new notice
    // from the old one by it, even when the text repeats.
    int id = 0;
    QString message;
    AppNoticeLevel level = AppNoticeLevel::info;
    std::optional<QString> actionLabel;
    std::function<void()> onAction;
};

// The shell's one transient notice. An error stays until dismissed and is
// not pushed aside by a lesser notice, so a failure is never lost behind an
// info line.
class AppNoticeController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by a screen")
    Q_PROPERTY(bool visible READ visible NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(tarlo::AppNoticeLevels::AppNoticeLevel level READ level NOTIFY changed)
    Q_PROPERTY(int noticeId READ noticeId NOTIFY changed)
    // The action button shows only with both a label and a callback.
    Q_PROPERTY(bool hasAction READ hasAction NOTIFY changed)
    Q_PROPERTY(QString actionLabel READ actionLabel NOTIFY changed)

public:
    static constexpr std::chrono::milliseconds kDefaultDuration{2000};

    explicit AppNoticeController(QObject* parent = nullptr);

    // A blank message is ignored.
    void show(const QString& message, AppNoticeLevel level = AppNoticeLevel::info,
              std::chrono::milliseconds duration = kDefaultDuration, std::optional<QString> actionLabel = std::nullopt,
              std::function<void()> onAction = {});
    // Clears the current notice first, so the success replaces an error too.
    void replaceWithSuccess(const QString& message);
    // "info", "success" or "error"; anything else is info.
    static AppNoticeLevel levelOf(const QString& name);
    Q_INVOKABLE void dismiss();
    // The action button: dismisses, then runs the notice's callback.
    Q_INVOKABLE void runAction();

    const std::optional<AppNotice>& current() const { return current_; }
    bool visible() const { return current_.has_value(); }
    QString message() const { return current_ ? current_->message : QString(); }
    // Info while there is no notice.
    AppNoticeLevel level() const { return current_ ? current_->level : AppNoticeLevel::info; }
    QString levelName() const;
    int noticeId() const { return current_ ? current_->id : 0; }
    bool hasAction() const { return current_ && current_->actionLabel && current_->onAction; }
    QString actionLabel() const { return hasAction() ? *current_->actionLabel : QString(); }

signals:
    void changed();

private:
    std::optional<AppNotice> current_;
    QTimer expiry_;
    int counter_ = 0;
};

} // namespace tarlo

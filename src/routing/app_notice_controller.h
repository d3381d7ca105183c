#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <optional>

namespace tarlo {

namespace AppNoticeLevels {
Q_NAMESPACE
enum class AppNoticeLevel { info, success, error };
Q_ENUM_NS(AppNoticeLevel)
} // namespace AppNoticeLevels
using AppNoticeLevels::AppNoticeLevel;

struct AppNotice {
    QString message;
    AppNoticeLevel level = AppNoticeLevel::info;
    bool operator==(const AppNotice&) const = default;
};

// The shell's one transient notice. An error stays until dismissed and is
// not pushed aside by a lesser notice, so a failure is never lost behind an
// info line.
class AppNoticeController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool visible READ visible NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(QString level READ levelName NOTIFY changed)

public:
    static constexpr std::chrono::milliseconds kDefaultDuration{2000};

    explicit AppNoticeController(QObject* parent = nullptr);

    // A blank message is ignored.
    void show(const QString& message, AppNoticeLevel level = AppNoticeLevel::info,
              std::chrono::milliseconds duration = kDefaultDuration);
    // "info", "success" or "error"; anything else is info.
    static AppNoticeLevel levelOf(const QString& name);
    Q_INVOKABLE void dismiss();

    const std::optional<AppNotice>& current() const { return current_; }
    bool visible() const { return current_.has_value(); }
    QString message() const { return current_ ? current_->message : QString(); }
    QString levelName() const;

signals:
    void changed();

private:
    std::optional<AppNotice> current_;
    QTimer expiry_;
};

} // namespace tarlo

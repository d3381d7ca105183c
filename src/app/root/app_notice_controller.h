#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>

namespace tarlo {

// A screen's own transient notices: the current one, shown by the screen's
// notice area. An error notice stays until dismissed and is not replaced by
// a notice of another level; any other notice goes after its duration.
class AppNoticeController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(QString level READ level NOTIFY changed)
    Q_PROPERTY(bool shown READ shown NOTIFY changed)

public:
    static constexpr std::chrono::milliseconds kDefaultDuration{2000};

    explicit AppNoticeController(QObject* parent = nullptr);

    QString text() const { return text_; }
    // "info", "success" or "error"; empty while nothing shows.
    QString level() const { return level_; }
    bool shown() const { return !text_.isEmpty(); }

    // A blank text is ignored.
    Q_INVOKABLE void show(const QString& text, const QString& level = QStringLiteral("info"),
                          int durationMs = static_cast<int>(kDefaultDuration.count()));
    Q_INVOKABLE void dismiss();

signals:
    void changed();

private:
    QString text_;
    QString level_;
    QTimer timer_;
};

} // namespace tarlo

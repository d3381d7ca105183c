#pragma once

#include "common/required_hook.h"
#include "features/settings/presentation/appearance_looks_controller.h"

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

namespace tarlo {

// The Looks section of the themes page: a preset picker over the saved
// Looks and what each of its actions does.
class AppearanceLooksOptionModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString description READ description NOTIFY changed)
    Q_PROPERTY(QString selectedId READ selectedId NOTIFY changed)
    Q_PROPERTY(QString originId READ originId NOTIFY changed)
    Q_PROPERTY(QString currentId READ currentId NOTIFY changed)
    Q_PROPERTY(QString pickerText READ pickerText NOTIFY changed)
    Q_PROPERTY(bool isNew READ isNew NOTIFY changed)

public:
    static constexpr std::chrono::seconds kAppliedNoticeDuration{6};

    struct Notice {
        QString message;
        // "info" or "error".
        QString level;
        std::optional<std::chrono::milliseconds> duration;
        std::optional<QString> actionLabel;
        std::function<void()> onAction;
    };

    struct Inputs {
        RequiredHook<void(Notice)> notify;
        // The "New" tag of the appearanceLooks highlight.
        RequiredHook<bool()> isNew;
    };

    AppearanceLooksOptionModel(AppearanceLooksController& controller, Inputs inputs, QObject* parent = nullptr);

    QString description() const;
    // In stored order; the picker is fed from these.
    QList<AppearanceLook> entries() const;
    QString selectedId() const;
    // The Look the current values came from (for "Update" and "Discard").
    QString originId() const;
    // The Look "Rename" and "Delete" work on.
    QString currentId() const;
    // The selected name, the origin's name followed by "*", or "Custom".
    QString pickerText() const;
    bool isNew() const { return inputs_.isNew(); }

    Q_INVOKABLE void choose(const QString& id);
    // The name dialog's answers come back through nameDialogAnswered: an
    // empty text closes the dialog, any other keeps it open.
    Q_INVOKABLE void saveAsNew(const QString& name);
    Q_INVOKABLE void update(const QString& id);
    Q_INVOKABLE void discard(const QString& id);
    Q_INVOKABLE void rename(const QString& id, const QString& name);
    Q_INVOKABLE void remove(const QString& id);

    // The same actions for a picker that awaits them: a failure text for the
    // name dialog (none closes it).
    QCoro::Task<std::optional<QString>> saveAsNewText(QString name);
    QCoro::Task<std::optional<QString>> renameText(QString id, QString name);
    QCoro::Task<void> discardNow(QString id);
    QCoro::Task<void> removeNow(QString id);

    // Label texts of the picker.
    Q_INVOKABLE static QString updateLabel(const QString& name);
    Q_INVOKABLE static QString renameLabel(const QString& name);
    Q_INVOKABLE static QString deleteLabel(const QString& name);
    Q_INVOKABLE static QString deleteConfirm(const QString& name);
    Q_INVOKABLE static QString discardConfirm(const QString& name);

signals:
    void changed();
    void nameDialogAnswered(const QString& failureText);

private:
    std::optional<QString> nameOf(const QString& id) const;
    void fail(std::optional<PresetFailure> failure);

    QPointer<AppearanceLooksController> controller_;
    Inputs inputs_;
};

} // namespace tarlo

#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace tarlo {

// The one-field dialog's submit step: the host's check either accepts the
// text (no error) or returns the error to show. While it runs, the field's
// Enter and both buttons are off, so nothing is submitted twice.
class TextEntryDialogState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the dialog's host")
    Q_PROPERTY(bool submitting READ submitting NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)

public:
    using Submit = std::function<QCoro::Task<std::optional<QString>>(QString)>;

    // Shown when the host's check fails instead of answering.
    static inline const QString kFailedText = QStringLiteral("Something went wrong. Try again.");

    explicit TextEntryDialogState(Submit submit, QObject* parent = nullptr);

    bool submitting() const { return submitting_; }
    QString errorText() const { return errorText_.value_or(QString()); }

    Q_INVOKABLE void submit(const QString& text);
    // A dialog opened afresh shows no error of an earlier opening.
    Q_INVOKABLE void reset();

signals:
    void changed();
    // The dialog closes with this text.
    void accepted(const QString& text);

private:
    QCoro::Task<void> run(QString text);

    Submit submit_;
    bool submitting_ = false;
    std::optional<QString> errorText_;
};

} // namespace tarlo

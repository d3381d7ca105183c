#pragma once

#include <QString>

namespace tarlo {

// The optional parts of a yes-or-no question; the title, message and
// confirm label are always given.
struct ConfirmDialogOptions {
    QString cancelLabel = QStringLiteral("Cancel");
    // The confirm button's objectName; empty: the dialog's own.
    QString confirmKey;
    // Asks before something is deleted: the confirm button in the error colours.
    bool destructive = false;
    bool operator==(const ConfirmDialogOptions&) const = default;
};

} // namespace tarlo

#pragma once

#include "features/downloads/domain/download_quality.h"

#include <QAbstractListModel>
#include <QString>

#include <optional>

namespace tarlo {

// The rows of the "Download Quality" dialog: "Original Quality", then one
// row per offered bit rate in the given format; each with its stable key.
class DownloadQualityPickerModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
public:
    enum Role { KeyRole = Qt::UserRole + 1, LabelRole, SubtitleRole, CheckedRole, IconRole };

    DownloadQualityPickerModel(QString format, std::optional<DownloadQualityChoice> initialChoice, QObject* parent = nullptr);

    QString title() const { return QStringLiteral("Download Quality"); }
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    DownloadQualityChoice choiceAt(int row) const;

private:
    QString format_;
    std::optional<DownloadQualityChoice> initial_;
};

// The texts of the always-use question for a choice.
struct AlwaysUseQualityTexts {
    QString title;
    QString message;
};
AlwaysUseQualityTexts alwaysUseQualityTexts(const DownloadQualityChoice& choice);

} // namespace tarlo

/*
 * Lists the qualities a download can be made in and marks the one chosen before. Row 0 is the
 * original file; each later row stands for one offered bit rate in the format given at
 * construction. choiceAt maps a row to its choice, and data derives key, label and check mark from
 * that same choice, so what is shown and what is picked agree.
 */
#include "features/downloads/presentation/download_quality_picker_model.h"

#include "features/downloads/domain/download_quality_prompt.h"

namespace tarlo {

DownloadQualityPickerModel::DownloadQualityPickerModel(QString format, std::optional<DownloadQualityChoice> initialChoice,
                                                       QObject* parent)
    : QAbstractListModel(parent)
    , format_(std::move(format))
    , initial_(std::move(initialChoice))
{
}

int DownloadQualityPickerModel::rowCount(const QModelIndex& parent) const
{
    // One more than the bit rates, for the original row.
    return parent.isValid() ? 0 : int(kOfferedDownloadBitRates.size()) + 1;
}

DownloadQualityChoice DownloadQualityPickerModel::choiceAt(int row) const
{
    if (row <= 0) {
        return DownloadQualityChoice::original();
    }
    // Bit rates start at row 1, so row 1 reads entry 0. Keep row below rowCount(): past the end
    // value() yields 0 instead of failing.
    return {QString::number(kOfferedDownloadBitRates.value(row - 1)), format_, false};
}

QVariant DownloadQualityPickerModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const DownloadQualityChoice choice = choiceAt(index.row());
    const bool original = index.row() == 0;
    switch (role) {
    case KeyRole:
        // The bit rate is dereferenced only on the branch for later rows, whose choice carries
        // one.
        return original ? QStringLiteral("downloadQuality:original") : QStringLiteral("downloadQuality:") + *choice.maxBitRate;
    case LabelRole:
        return choiceLabel(choice);
    case SubtitleRole:
        return original ? QStringLiteral("Lossless / as stored on server") : QString();
    case IconRole:
        return original ? QStringLiteral("high_quality") : QStringLiteral("music_note");
    case CheckedRole: {
        // Without an earlier choice no row is marked, not even the original.
        if (!initial_) {
            return false;
        }
        if (original) {
            return initial_->isOriginal();
        }
        // Formats agree when both are absent or when sameAudioFormat accepts the pair; one present
        // and one absent do not match. The bit rate must be equal too, so the same rate in another
        // format stays unmarked.
        const bool sameFormat = (!initial_->format && !choice.format)
                                || (initial_->format && choice.format && sameAudioFormat(*initial_->format, *choice.format));
        return initial_->maxBitRate == choice.maxBitRate && sameFormat;
    }
    default:
        return {};
    }
}

QHash<int, QByteArray> DownloadQualityPickerModel::roleNames() const
{
    return {{KeyRole, "key"}, {LabelRole, "label"}, {SubtitleRole, "subtitle"}, {CheckedRole, "checkMark"}, {IconRole, "iconName"}};
}

AlwaysUseQualityTexts alwaysUseQualityTexts(const DownloadQualityChoice& choice)
{
    return {QStringLiteral("Always download in ") + choiceLabel(choice) + QStringLiteral("?"),
            QStringLiteral("Tarlo will stop asking and download everything in this quality. You can change this anytime in "
                           "Downloads settings.")};
}

} // namespace tarlo

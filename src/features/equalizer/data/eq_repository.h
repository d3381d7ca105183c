#pragma once

#include "features/equalizer/domain/eq_presets.h"

#include <QList>
#include <QPair>

#include <qcoro/qcorotask.h>

#include <optional>

namespace tarlo {

class EqDao;

// Drafts per preset id or "custom", in the order they were first stored.
using EqWorkspaceMap = QList<QPair<QString, EqWorkspace>>;
inline const QString kEqCustomWorkspaceKey = QStringLiteral("custom");

std::optional<EqWorkspace> eqWorkspaceFor(const EqWorkspaceMap& map, const QString& key);
// Replaces the entry of the key in place, or appends it.
EqWorkspaceMap withEqWorkspace(EqWorkspaceMap map, const QString& key, const EqWorkspace& workspace);

struct EqStoredState {
    EqConfiguration configuration = EqConfiguration::forMode();
    // Readable user presets by normalized name; built-ins are not stored.
    QList<EqPreset> presets;
    std::optional<QString> selectedPresetId;
    std::optional<QString> originPresetId;
    EqWorkspaceMap workspaces;
    bool legacyResetNotice = false;
    std::optional<QString> storageNotice;
};

// The only reader and writer of the stored equalizer: damaged rows are
// skipped (never deleted) and reported through `storageNotice`.
class EqRepository {
public:
    explicit EqRepository(EqDao& dao);

    QCoro::Task<EqStoredState> load();
    // Throw InvalidEqDataException ("Invalid equalizer configuration",
    // "Invalid saved preset") before writing anything.
    QCoro::Task<void> saveState(EqConfiguration configuration, std::optional<QString> originPresetId,
                                std::optional<QString> selectedPresetId, EqWorkspaceMap workspaces);
    QCoro::Task<void> savePreset(EqPreset preset);
    // One transaction each.
    QCoro::Task<void> savePresetAndState(EqConfiguration configuration, std::optional<QString> originPresetId,
                                         EqPreset preset, std::optional<QString> selectedPresetId,
                                         EqWorkspaceMap workspaces);
    QCoro::Task<void> deletePresetAndSaveState(EqConfiguration configuration, QString deletedPresetId,
                                               std::optional<QString> originPresetId,
                                               std::optional<QString> selectedPresetId, EqWorkspaceMap workspaces);
    QCoro::Task<void> dismissLegacyResetNotice();

private:
    EqDao& dao_;
};

} // namespace tarlo

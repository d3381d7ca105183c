#pragma once

// The platform's file chooser as a test answers it: a path, or a cancel.

#include "features/equalizer/presentation/eq_preset_actions.h"

namespace tarlo::test {

class ScriptedFiles : public EqFileChooser {
public:
    QCoro::Task<std::optional<QString>> openFile(QStringList extensions) override
    {
        openedWith = extensions;
        co_return std::optional<QString>(toOpen);
    }
    QCoro::Task<std::optional<QString>> saveFile(QString suggestedName) override
    {
        suggested = suggestedName;
        co_return std::optional<QString>(saveDir ? std::optional<QString>(*saveDir + QLatin1Char('/') + suggestedName)
                                                 : std::nullopt);
    }
    std::optional<QString> toOpen;
    std::optional<QString> saveDir;
    QStringList openedWith;
    QString suggested;
};

} // namespace tarlo::test

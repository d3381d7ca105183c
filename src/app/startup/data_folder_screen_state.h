#pragma once

#include "common/application_support.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace tarlo {

// The texts of a data folder that cannot be used, plain and specific.
QString dataFolderProblemHeading(const DataFolderProblem& problem);
// What is wrong: which folder, and why.
QString dataFolderProblemReason(const DataFolderProblem& problem);
// What the user can do about it.
QString dataFolderProblemAdvice(const DataFolderProblem& problem);

// The state of the screen shown in place of the application while its data
// folder cannot be used: the problem's texts and the two ways on, trying
// again or quitting.
class DataFolderScreenState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the start-up for its screen.")
    Q_PROPERTY(QString heading READ heading NOTIFY changed)
    Q_PROPERTY(QString reason READ reason NOTIFY changed)
    Q_PROPERTY(QString advice READ advice NOTIFY changed)
    Q_PROPERTY(QString folder READ folder NOTIFY changed)
    Q_PROPERTY(bool checking READ checking NOTIFY changed)
    Q_PROPERTY(bool canRetry READ canRetry NOTIFY changed)

public:
    explicit DataFolderScreenState(DataFolderProblem problem, QObject* parent = nullptr);

    const DataFolderProblem& problem() const { return problem_; }
    QString heading() const { return dataFolderProblemHeading(problem_); }
    QString reason() const { return dataFolderProblemReason(problem_); }
    QString advice() const { return dataFolderProblemAdvice(problem_); }
    QString folder() const { return problem_.folder; }
    bool checking() const { return checking_; }
    // A missing home folder stays missing for the life of the process.
    bool canRetry() const { return problem_.fault != DataFolderFault::unknown; }

    // The folder was checked again and still cannot be used.
    void setProblem(DataFolderProblem problem);

    // Ignored while a check runs, and when trying again cannot help.
    Q_INVOKABLE void retry();
    Q_INVOKABLE void quit();

signals:
    void changed();
    void retryRequested();
    void quitRequested();

private:
    DataFolderProblem problem_;
    bool checking_ = false;
};

} // namespace tarlo

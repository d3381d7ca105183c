#pragma once

#include <QDateTime>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace tarlo {

namespace ShellRequestEnums {
Q_NAMESPACE
// One-shot requests between views: each bump is one request.
enum class ShellRequest { homeScrollToTop, libraryScrollToTop, settingsScrollToTop, searchFocus };
Q_ENUM_NS(ShellRequest)
} // namespace ShellRequestEnums

using ShellRequestEnums::ShellRequest;

// What the shell shares with the screens and outlives any one shell: the
// request counters, whether the quick search shows, and the moment of the
// last back press that showed the exit hint.
class ShellRequests : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the root")
    Q_PROPERTY(int homeScrollToTop READ homeScrollToTop NOTIFY requested)
    Q_PROPERTY(int libraryScrollToTop READ libraryScrollToTop NOTIFY requested)
    Q_PROPERTY(int settingsScrollToTop READ settingsScrollToTop NOTIFY requested)
    Q_PROPERTY(int searchFocus READ searchFocus NOTIFY requested)
    Q_PROPERTY(bool quickSearchOverlayVisible READ quickSearchOverlayVisible NOTIFY quickSearchOverlayVisibleChanged)

public:
    using QObject::QObject;

    int value(ShellRequest request) const { return counters_[int(request)]; }
    int homeScrollToTop() const { return value(ShellRequest::homeScrollToTop); }
    int libraryScrollToTop() const { return value(ShellRequest::libraryScrollToTop); }
    int settingsScrollToTop() const { return value(ShellRequest::settingsScrollToTop); }
    int searchFocus() const { return value(ShellRequest::searchFocus); }
    // The old value plus 1.
    void bump(ShellRequest request);

    bool quickSearchOverlayVisible() const { return quickSearchVisible_; }
    void setQuickSearchOverlayVisible(bool visible);

    const std::optional<QDateTime>& backToExitStamp() const { return backToExit_; }
    void setBackToExitStamp(const QDateTime& at) { backToExit_ = at; }
    void clearBackToExitStamp() { backToExit_.reset(); }

signals:
    void requested(tarlo::ShellRequestEnums::ShellRequest request);
    void quickSearchOverlayVisibleChanged();

private:
    int counters_[4] = {0, 0, 0, 0};
    bool quickSearchVisible_ = false;
    std::optional<QDateTime> backToExit_;
};

} // namespace tarlo

/*
 * Declares the model behind the integrations settings page and the value types it hands to QML.
 * The page reads lists of options and service groups as copies, and sends changes back through the
 * setters and invokable methods. Three signals split the state: settingsChanged for stored
 * settings, lastFmChanged for the key field and listenBrainzChanged for the token field. The key
 * and token drafts, their errors and their busy flags are members here, while the stored settings
 * are reached through the references in Deps. Work runs as coroutines counted in tasks_, which is
 * what idle() looks at.
 */
#pragma once

#include "common/desktop_links.h"
#include "common/required_hook.h"
#include "common/tracked_tasks.h"

#include "api/lastfm_api_client.h"
#include "features/integrations/domain/integration_feature.h"

#include <QList>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>

namespace tarlo {

// Forward declarations are enough here, since Deps holds these types by reference; code that calls
// into them needs their own headers.
class AppSettingsCell;
class IntegrationCells;
class IntegrationSettingsPort;
class ListenBrainzTokenPort;
class UpdateCells;

// The texts the integrations screen shares with onboarding.
QString integrationServiceTitle(IntegrationService service);
QString integrationServiceDescription(IntegrationService service, const QString& host);
QString integrationFeatureTitle(IntegrationFeature feature);
QString integrationFeatureSubtitle(IntegrationFeature feature);
// `name` is the service title in sections and tiles, its display name in
// the mix options.
QString lockReasonText(IntegrationLockReason reason, IntegrationService service, const QString& name);
QString describeListenBrainzError(const std::exception_ptr& error);
QString lastFmValidationMessage(const LastFmApiKeyValidationResult& result);

// One choice of the Instant Mix source.
struct IntegrationMixOption {
    // A gadget is a plain value without signals. Its properties are constant, so QML sees a change
    // when the list holding it is read again after settingsChanged, not when a field of a copy
    // changes.
    Q_GADGET
    Q_PROPERTY(tarlo::integration_enums::PreferredMixMode mode MEMBER mode CONSTANT FINAL)
    Q_PROPERTY(QString objectName MEMBER objectName CONSTANT FINAL)
    Q_PROPERTY(QString label MEMBER label CONSTANT FINAL)
    Q_PROPERTY(bool enabled MEMBER enabled CONSTANT FINAL)
    Q_PROPERTY(bool selected MEMBER selected CONSTANT FINAL)
    Q_PROPERTY(QString subtitle MEMBER subtitle CONSTANT FINAL)

public:
    // The initial values give a default-built option defined contents: locked and unselected until
    // it is filled in.
    PreferredMixMode mode = PreferredMixMode::sameVibesDeezer;
    QString objectName;
    QString label;
    bool enabled = false;
    bool selected = false;
    // Why the choice is locked; empty when it is not.
    QString subtitle;
    // Compares the fields one by one, so two options are equal when the texts and flags shown for
    // them are equal. A field added to the struct joins the comparison by itself.
    bool operator==(const IntegrationMixOption&) const = default;
};

// A feature's switch under its service.
struct IntegrationFeatureRow {
    Q_GADGET
    Q_PROPERTY(tarlo::integration_enums::IntegrationFeature feature MEMBER feature CONSTANT FINAL)
    Q_PROPERTY(QString objectName MEMBER objectName CONSTANT FINAL)
    Q_PROPERTY(QString title MEMBER title CONSTANT FINAL)
    Q_PROPERTY(QString subtitle MEMBER subtitle CONSTANT FINAL)
    Q_PROPERTY(bool value MEMBER value CONSTANT FINAL)
    Q_PROPERTY(bool enabled MEMBER enabled CONSTANT FINAL)

public:
    IntegrationFeature feature = IntegrationFeature::deezerTopSongs;
    QString objectName;
    QString title;
    QString subtitle;
    bool value = false;
    bool enabled = false;
    bool operator==(const IntegrationFeatureRow&) const = default;
};

// A service's switch, its description and its features.
struct IntegrationServiceSection {
    Q_GADGET
    Q_PROPERTY(tarlo::integration_enums::IntegrationService service MEMBER service CONSTANT FINAL)
    Q_PROPERTY(QString objectName MEMBER objectName CONSTANT FINAL)
    Q_PROPERTY(QString title MEMBER title CONSTANT FINAL)
    Q_PROPERTY(QString description MEMBER description CONSTANT FINAL)
    Q_PROPERTY(bool panel MEMBER panel CONSTANT FINAL)
    Q_PROPERTY(bool value MEMBER value CONSTANT FINAL)
    Q_PROPERTY(bool enabled MEMBER enabled CONSTANT FINAL)
    Q_PROPERTY(QString accessibleLabel MEMBER accessibleLabel CONSTANT FINAL)
    Q_PROPERTY(QList<tarlo::IntegrationFeatureRow> features MEMBER features CONSTANT FINAL)

public:
    IntegrationService service = IntegrationService::deezer;
    QString objectName;
    QString title;
    QString description;
    // Whether the service has a panel of its own (a key, a token, a source).
    bool panel = false;
    bool value = false;
    bool enabled = false;
    QString accessibleLabel;
    // Comparing two sections also compares these rows in order, so a single flipped feature switch
    // makes the whole section, and the group around it, unequal.
    QList<IntegrationFeatureRow> features;
    bool operator==(const IntegrationServiceSection&) const = default;
};

// A heading and the services under it.
struct IntegrationServiceGroup {
    Q_GADGET
    Q_PROPERTY(QString objectName MEMBER objectName CONSTANT FINAL)
    Q_PROPERTY(QString label MEMBER label CONSTANT FINAL)
    Q_PROPERTY(QList<tarlo::IntegrationServiceSection> services MEMBER services CONSTANT FINAL)

public:
    QString objectName;
    QString label;
    QList<IntegrationServiceSection> services;
    bool operator==(const IntegrationServiceGroup&) const = default;
};

// One source the updates come from.
struct IntegrationUpdateSourceOption {
    Q_GADGET
    Q_PROPERTY(tarlo::integration_enums::UpdateSource source MEMBER source CONSTANT FINAL)
    Q_PROPERTY(QString objectName MEMBER objectName CONSTANT FINAL)
    Q_PROPERTY(QString label MEMBER label CONSTANT FINAL)
    Q_PROPERTY(bool enabled MEMBER enabled CONSTANT FINAL)
    Q_PROPERTY(bool selected MEMBER selected CONSTANT FINAL)

public:
    UpdateSource source = UpdateSource::quillmarsh;
    QString objectName;
    QString label;
    bool enabled = false;
    bool selected = false;
    bool operator==(const IntegrationUpdateSourceOption&) const = default;
};

// The row under the ListenBrainz token field: shown once a token was
// validated, with the name it is connected as.
struct ListenBrainzConnectionRow {
    // This struct is no gadget, so QML cannot read its fields; it is what the
    // listenBrainzConnection hook in Deps returns to the model.
    bool shown = false;
    QString subtitle;
};

struct IntegrationsSettingsScreenOptions {
    // The browser; a test puts a recorder here.
    std::function<bool(const QString&)> openLink = openExternalLink;
};

// The state of the integrations settings page: every switch, option, text
// and enabled state, and the key and token actions. Switches always show
// the settings as stored; a write that fails leaves them there.
class IntegrationsSettingsScreenModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loaded READ loaded NOTIFY settingsChanged)
    Q_PROPERTY(bool loadFailed READ loadFailed NOTIFY settingsChanged)
    Q_PROPERTY(bool master READ master NOTIFY settingsChanged)
    Q_PROPERTY(QList<tarlo::IntegrationMixOption> mixOptions READ mixOptions NOTIFY settingsChanged)
    Q_PROPERTY(QList<tarlo::IntegrationServiceGroup> groups READ groups NOTIFY settingsChanged)
    Q_PROPERTY(bool updateSourceVisible READ updateSourceVisible NOTIFY settingsChanged)
    Q_PROPERTY(QList<tarlo::IntegrationUpdateSourceOption> updateSourceOptions READ updateSourceOptions
                   NOTIFY settingsChanged)
    Q_PROPERTY(QString updateSourceFootnote READ updateSourceFootnote NOTIFY settingsChanged)

    Q_PROPERTY(bool lastFmKeyIncluded READ lastFmKeyIncluded CONSTANT)
    Q_PROPERTY(QString lastFmKey READ lastFmKey WRITE setLastFmKey NOTIFY lastFmChanged)
    Q_PROPERTY(bool lastFmKeyHidden READ lastFmKeyHidden WRITE setLastFmKeyHidden NOTIFY lastFmChanged)
    Q_PROPERTY(bool lastFmSaving READ lastFmSaving NOTIFY lastFmChanged)
    Q_PROPERTY(bool lastFmSavedLineVisible READ lastFmSavedLineVisible NOTIFY lastFmChanged)
    Q_PROPERTY(QString lastFmError READ lastFmError NOTIFY lastFmChanged)
    Q_PROPERTY(bool lastFmSaveEnabled READ lastFmSaveEnabled NOTIFY lastFmChanged)

    Q_PROPERTY(QString listenBrainzToken READ listenBrainzToken WRITE setListenBrainzToken NOTIFY listenBrainzChanged)
    Q_PROPERTY(bool listenBrainzTokenHidden READ listenBrainzTokenHidden WRITE setListenBrainzTokenHidden
                   NOTIFY listenBrainzChanged)
    Q_PROPERTY(bool listenBrainzValidating READ listenBrainzValidating NOTIFY listenBrainzChanged)
    Q_PROPERTY(QString listenBrainzError READ listenBrainzError NOTIFY listenBrainzChanged)
    Q_PROPERTY(bool listenBrainzConnected READ listenBrainzConnected NOTIFY listenBrainzChanged)
    Q_PROPERTY(QString listenBrainzConnectedText READ listenBrainzConnectedText NOTIFY listenBrainzChanged)
    Q_PROPERTY(bool listenBrainzValidateEnabled READ listenBrainzValidateEnabled NOTIFY listenBrainzChanged)

public:
    using Options = IntegrationsSettingsScreenOptions;
    // The references are kept in deps_ for the model's whole life, so the objects behind them must
    // outlive it.
    struct Deps {
        AppSettingsCell& appSettings;
        // Where the page's switches, choices, key and token state are written.
        IntegrationSettingsPort& settings;
        IntegrationCells& integrations;
        const ListenBrainzTokenPort& listenBrainzToken;
        UpdateCells& updates;
        // The row under the token field, from the settings as read.
        RequiredHook<ListenBrainzConnectionRow()> listenBrainzConnection;
    };

    IntegrationsSettingsScreenModel(Deps deps, Options options = {}, QObject* parent = nullptr);
    ~IntegrationsSettingsScreenModel() override;

    bool loaded() const;
    bool loadFailed() const;
    bool master() const;
    QList<IntegrationMixOption> mixOptions() const;
    QList<IntegrationServiceGroup> groups() const;
    bool updateSourceVisible() const;
    QList<IntegrationUpdateSourceOption> updateSourceOptions() const;
    QString updateSourceFootnote() const;

    // Exposed as a constant property: bindings read it once and no signal refreshes them, so its
    // answer must not change while the model exists.
    bool lastFmKeyIncluded() const;
    QString lastFmKey() const { return lastFmKey_; }
    void setLastFmKey(const QString& key);
    bool lastFmKeyHidden() const { return lastFmKeyHidden_; }
    void setLastFmKeyHidden(bool hidden);
    bool lastFmSaving() const { return lastFmSaving_; }
    // An error hides the saved line even while lastFmSaved_ is still set. With lastFmSaved_ true
    // and an error text present this gives false, and clearing the error brings the line back.
    bool lastFmSavedLineVisible() const { return lastFmSaved_ && lastFmError_.isEmpty(); }
    QString lastFmError() const { return lastFmError_; }
    // Depends on master(), whose own property is announced by settingsChanged, while this one is
    // announced by lastFmChanged. A change of the master switch therefore has to emit
    // lastFmChanged as well, or a binding on the save button keeps its old state.
    bool lastFmSaveEnabled() const { return !lastFmSaving_ && master(); }

    QString listenBrainzToken() const { return token_; }
    void setListenBrainzToken(const QString& token);
    bool listenBrainzTokenHidden() const { return tokenHidden_; }
    void setListenBrainzTokenHidden(bool hidden);
    bool listenBrainzValidating() const { return validating_; }
    QString listenBrainzError() const { return listenBrainzError_; }
    bool listenBrainzConnected() const;
    QString listenBrainzConnectedText() const;
    // Mixes validating_ with master() in the same way, so a change of the master switch must be
    // announced through listenBrainzChanged too.
    bool listenBrainzValidateEnabled() const { return !validating_ && master(); }

    Q_INVOKABLE void setMaster(bool on);
    Q_INVOKABLE void setServiceSwitch(tarlo::integration_enums::IntegrationService service, bool enabled);
    Q_INVOKABLE void setFeatureSwitch(tarlo::integration_enums::IntegrationFeature feature, bool enabled);
    Q_INVOKABLE void chooseMixMode(tarlo::integration_enums::PreferredMixMode mode);
    Q_INVOKABLE void chooseUpdateSource(tarlo::integration_enums::UpdateSource source);
    Q_INVOKABLE void retryLoad();

    Q_INVOKABLE void saveLastFmKey();
    Q_INVOKABLE void clearLastFmKey();
    Q_INVOKABLE void validateListenBrainz();
    Q_INVOKABLE void clearListenBrainz();
    Q_INVOKABLE void openLastFmKeyPage();
    Q_INVOKABLE void openListenBrainzTokenPage();

    // True when no tracked task is left. Work started outside tasks_ would not be seen here.
    bool idle() const { return tasks_.count() == 0; }

signals:
    // Shared by the properties of stored settings, from loaded to updateSourceFootnote. One
    // emission makes bindings read these lists again, so several changes are best announced
    // together.
    void settingsChanged();
    void lastFmChanged();
    void listenBrainzChanged();
    void noticeRequested(const QString& message, const QString& level);

private:
    void followSettings();
    // The switch of a service's or a feature's stored key.
    void setSwitch(const QString& key, bool enabled);
    // The hold, when given, is let go once the write has ended.
    void applySetting(std::function<QCoro::Task<void>()> change, std::shared_ptr<void> hold = {});
    void run(std::function<QCoro::Task<void>()> work, const QString& what);
    // Takes a member coroutine instead of a lambda. Such a coroutine reaches its state through
    // this, so there are no closure captures that could be gone when it resumes.
    void runMember(QCoro::Task<void> (IntegrationsSettingsScreenModel::*body)(), const QString& what);
    QCoro::Task<void> fillFields();
    QCoro::Task<void> saveLastFmKeyBody();
    QCoro::Task<void> validateBody();
    QCoro::Task<void> clearTokenBody();
    IntegrationServiceSection serviceSection(IntegrationService service) const;

    // Holds references, not copies: a setting changed elsewhere is visible here without a reload
    // of this member.
    Deps deps_;
    Options options_;
    QString lastFmKey_;
    QString token_;
    bool fieldsFilled_ = false;
    // Both fields start hidden, and each has its own setter, so showing the key does not show the
    // token.
    bool lastFmKeyHidden_ = true;
    bool tokenHidden_ = true;
    // While one of these two flags is set, the enabled getter of its own button gives false,
    // whatever the master switch says. The two are independent: saving a key does not block
    // validating a token.
    bool lastFmSaving_ = false;
    bool validating_ = false;
    bool lastFmSaved_ = false;
    QString lastFmError_;
    QString listenBrainzError_;
    // Declared last, so it is the first member destroyed: the texts and flags that its tasks work
    // on still exist at that moment.
    TrackedTasks tasks_;
};

} // namespace tarlo

#pragma once

#include "api/lastfm_api_client.h"
#include "api/listenbrainz_api_client.h"
#include "common/required_hook.h"
#include "features/settings/domain/flat_areas.h"
#include "features/home/data/home_onboarding_warmup.h"
#include "features/onboarding/presentation/onboarding_provider.h"
#include "features/settings/domain/app_settings.h"
#include "features/settings/domain/setup_highlights.h"
#include "features/settings/presentation/color_preview_tools.h"
#include "features/settings/presentation/color_scheme_grid.h"
#include "features/settings/presentation/color_tuning_panel.h"
#include "features/settings/presentation/custom_color_picker.h"
#include "features/settings/presentation/setup_highlight_tags.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariantList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <map>

namespace tarlo {

class ExternalScrobbleCredentialStore;
class SettingsRepository;
class SetupHighlightsService;
class TarloDatabase;

// The frame of the flow for a window size and on-screen keyboard inset.
struct OnboardingLayout {
    Q_GADGET
    Q_PROPERTY(bool compact MEMBER compact CONSTANT FINAL)
    Q_PROPERTY(bool keyboardOpen MEMBER keyboardOpen CONSTANT FINAL)
    Q_PROPERTY(bool keyboardCompact MEMBER keyboardCompact CONSTANT FINAL)
    Q_PROPERTY(bool narrow MEMBER narrow CONSTANT FINAL)
    Q_PROPERTY(double maxContentWidth MEMBER maxContentWidth CONSTANT FINAL)
    Q_PROPERTY(double topPadding MEMBER topPadding CONSTANT FINAL)
    Q_PROPERTY(double bottomPadding MEMBER bottomPadding CONSTANT FINAL)
    Q_PROPERTY(bool chromeVisible MEMBER chromeVisible CONSTANT FINAL)

public:
    bool compact = false;
    bool keyboardOpen = false;
    bool keyboardCompact = false;
    bool narrow = false;
    double maxContentWidth = 900;
    double topPadding = 20;
    double bottomPadding = 24;
    // Header, progress, save error and navigation bar.
    bool chromeVisible = true;
};
OnboardingLayout onboardingLayoutFor(double width, double height, double keyboardInset);

// More than 24 px left to scroll.
bool onboardingStepHasMoreBelow(double maxScrollExtent, double offset);
// "Queue and Downloads" never shows the hint.
bool onboardingScrollHintVisible(int step, bool hasMoreBelow, double keyboardInset, double stepAreaHeight);

// The credential checks of the integrations step.
struct OnboardingCheckServices {
    RequiredHook<QCoro::Task<ListenBrainzTokenDetails>(QString)> validateListenBrainzToken;
    RequiredHook<QCoro::Task<LastFmApiKeyValidationResult>(QString)> validateLastFmKey;
    const ExternalScrobbleCredentialStore* credentials = nullptr;
    RequiredHook<bool(const QString&)> openLink;
};

// One entry of a drop-down of the listening step.
struct OnboardingChoice {
    Q_GADGET
    // The drop-down's text role. The view picks an entry by its place, so
    // the value stays on this side.
    Q_PROPERTY(QString text MEMBER label CONSTANT FINAL)

public:
    QString label;
    QVariant value; // a bit rate, a format or a crossfade type; null for "Server Default"
    bool operator==(const OnboardingChoice&) const = default;
};
// "Server Default", then the usual bit rates; a stored value that is not
// one of them is listed as its own entry so the field shows what is set.
QList<OnboardingChoice> onboardingQualityChoices(std::optional<qint64> stored);
QList<OnboardingChoice> onboardingFormatChoices(const std::optional<QString>& stored);

// Whether "More Appearance Options" starts open, from the highlights of
// this visit.
bool onboardingMoreAppearanceInitiallyOpen(const QSet<SetupHighlight>& visitHighlights,
                                           const AppSettingsModel& pending);
// Which theme the flow previews for the pending settings: "system"
// follows the platform, an unknown mode is dark; OLED when the mode is
// "oled" or "system" with OLED for auto while the platform is dark.
struct OnboardingPreviewSelection {
    bool dark = true;
    bool oled = false;
    bool operator==(const OnboardingPreviewSelection&) const = default;
};
OnboardingPreviewSelection onboardingPreviewSelection(const AppSettingsModel& pending, bool platformDark);

// Builds the page's theme (the theme layer sits above this one): returns
// `current` when the theme it shows is still right, else a new object.
using OnboardingPreviewThemeBuilder =
    std::function<QObject*(const AppSettingsModel& pending, bool platformDark, QObject* current, QObject* parent)>;

// The short pause between the save and leaving the flow.
QCoro::Task<void> onboardingPauseBeforeLeaving();

struct OnboardingSaveOptions {
    // A test gives one that returns at once.
    std::function<QCoro::Task<void>()> pauseBeforeLeaving = onboardingPauseBeforeLeaving;
    // The time the night-schedule notes are worded for.
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
};

// What the save writes to and calls.
struct OnboardingSaveServices {
    TarloDatabase* database = nullptr;
    SettingsRepository* repository = nullptr;
    SetupHighlightsService* highlights = nullptr;
    OnboardingCompletionService completion;
    // Reloads the playback settings (nothing while playback has not started).
    RequiredHook<QCoro::Task<void>()> reloadPlayback;
    // Narrows the outside-service policy to the chosen one while the
    // choices are written; the policy follows the stored row again once
    // the returned hold is dropped and the row has been read back.
    RequiredHook<std::shared_ptr<void>(IntegrationPolicy)> holdIntegrationChoice;
    OnboardingCheckServices checks;
    OnboardingPreviewThemeBuilder previewTheme;
    // The style tiles' and tuning bands' colours; without them none.
    ColorPreviewTools previews;
    // Reads the settings again after a failed read.
    RequiredHook<void()> retryLoad;
    // Starts the home artwork warm-up (asked for with homeWarmup only).
    RequiredHook<HomeOnboardingWarmupSession()> startHomeWarmup;
    OnboardingSaveOptions options = {};
};

// Writes the integration choices that differ from start, then dismisses
// the integrations notice.
QCoro::Task<void> saveOnboardingIntegrations(OnboardingSaveServices services, AppSettingsModel pending,
                                             AppSettingsModel start);

// One service row of the integrations step; panel is the key of the row
// whose key or token panel shows under it, else empty.
struct OnboardingIntegrationRow {
    Q_GADGET
    Q_PROPERTY(QString key MEMBER key CONSTANT FINAL)
    Q_PROPERTY(QString objectName MEMBER objectName CONSTANT FINAL)
    Q_PROPERTY(QString blockName MEMBER blockName CONSTANT FINAL)
    Q_PROPERTY(QString title MEMBER title CONSTANT FINAL)
    Q_PROPERTY(QString subtitle MEMBER subtitle CONSTANT FINAL)
    Q_PROPERTY(bool value MEMBER value CONSTANT FINAL)
    Q_PROPERTY(bool enabled MEMBER enabled CONSTANT FINAL)
    Q_PROPERTY(QString panel MEMBER panel CONSTANT FINAL)

public:
    QString key;
    QString objectName;
    QString blockName;
    QString title;
    QString subtitle;
    bool value = false;
    bool enabled = false;
    QString panel;
    bool operator==(const OnboardingIntegrationRow&) const = default;
};

// The listening and queue steps' choices.
struct OnboardingListening {
    Q_GADGET
    // Each drop-down's entries and the place of the chosen one.
    Q_PROPERTY(QList<tarlo::OnboardingChoice> wifiQualityOptions MEMBER wifiQualityOptions CONSTANT FINAL)
    Q_PROPERTY(int wifiQualityIndex MEMBER wifiQualityIndex CONSTANT FINAL)
    Q_PROPERTY(QList<tarlo::OnboardingChoice> wifiFormatOptions MEMBER wifiFormatOptions CONSTANT FINAL)
    Q_PROPERTY(int wifiFormatIndex MEMBER wifiFormatIndex CONSTANT FINAL)
    Q_PROPERTY(QList<tarlo::OnboardingChoice> cellularQualityOptions MEMBER cellularQualityOptions CONSTANT FINAL)
    Q_PROPERTY(int cellularQualityIndex MEMBER cellularQualityIndex CONSTANT FINAL)
    Q_PROPERTY(QList<tarlo::OnboardingChoice> cellularFormatOptions MEMBER cellularFormatOptions CONSTANT FINAL)
    Q_PROPERTY(int cellularFormatIndex MEMBER cellularFormatIndex CONSTANT FINAL)
    Q_PROPERTY(bool cachedPlaybackFirst MEMBER cachedPlaybackFirst CONSTANT FINAL)
    Q_PROPERTY(bool scrobbleEnabled MEMBER scrobbleEnabled CONSTANT FINAL)
    Q_PROPERTY(bool gaplessEnabled MEMBER gaplessEnabled CONSTANT FINAL)
    Q_PROPERTY(bool crossfadeVisible MEMBER crossfadeVisible CONSTANT FINAL)
    Q_PROPERTY(bool crossfadeEnabled MEMBER crossfadeEnabled CONSTANT FINAL)
    Q_PROPERTY(bool crossfadeDetailsVisible MEMBER crossfadeDetailsVisible CONSTANT FINAL)
    Q_PROPERTY(int crossfadeDurationSeconds MEMBER crossfadeDurationSeconds CONSTANT FINAL)
    Q_PROPERTY(QString crossfadeDurationLabel MEMBER crossfadeDurationLabel CONSTANT FINAL)
    Q_PROPERTY(QString crossfadeType MEMBER crossfadeType CONSTANT FINAL)
    Q_PROPERTY(QList<tarlo::OnboardingChoice> crossfadeTypeOptions MEMBER crossfadeTypeOptions CONSTANT FINAL)
    Q_PROPERTY(int crossfadeTypeIndex MEMBER crossfadeTypeIndex CONSTANT FINAL)
    Q_PROPERTY(QString crossfadeNote MEMBER crossfadeNote CONSTANT FINAL)
    Q_PROPERTY(bool albumQueueEnabled MEMBER albumQueueEnabled CONSTANT FINAL)
    Q_PROPERTY(bool likedQueueEnabled MEMBER likedQueueEnabled CONSTANT FINAL)
    Q_PROPERTY(bool likedQueueChangeable MEMBER likedQueueChangeable CONSTANT FINAL)
    Q_PROPERTY(QString likedQueueSubtitle MEMBER likedQueueSubtitle CONSTANT FINAL)
    Q_PROPERTY(bool wifiOnlyDownloads MEMBER wifiOnlyDownloads CONSTANT FINAL)

public:
    QList<OnboardingChoice> wifiQualityOptions;
    int wifiQualityIndex = -1;
    QList<OnboardingChoice> wifiFormatOptions;
    int wifiFormatIndex = -1;
    QList<OnboardingChoice> cellularQualityOptions;
    int cellularQualityIndex = -1;
    QList<OnboardingChoice> cellularFormatOptions;
    int cellularFormatIndex = -1;
    bool cachedPlaybackFirst = false;
    bool scrobbleEnabled = false;
    bool gaplessEnabled = false;
    bool crossfadeVisible = false;
    bool crossfadeEnabled = false;
    bool crossfadeDetailsVisible = false;
    int crossfadeDurationSeconds = 0;
    QString crossfadeDurationLabel;
    QString crossfadeType;
    QList<OnboardingChoice> crossfadeTypeOptions;
    int crossfadeTypeIndex = -1;
    QString crossfadeNote;
    bool albumQueueEnabled = false;
    bool likedQueueEnabled = false;
    bool likedQueueChangeable = false;
    QString likedQueueSubtitle;
    bool wifiOnlyDownloads = false;

    bool operator==(const OnboardingListening&) const = default;
};

// The look step's choices and texts.
struct OnboardingLook {
    Q_GADGET
    // Before the settings are read, each field holds what the step shows
    // without them.
    Q_PROPERTY(tarlo::SettingsEnums::ThemeMode themeMode MEMBER themeMode CONSTANT FINAL)
    Q_PROPERTY(QString colorStyle MEMBER colorStyle CONSTANT FINAL)
    Q_PROPERTY(bool oledForAuto MEMBER oledForAuto CONSTANT FINAL)
    Q_PROPERTY(bool autoTheme MEMBER autoTheme CONSTANT FINAL)
    Q_PROPERTY(bool nightScheduleEnabled MEMBER nightScheduleEnabled CONSTANT FINAL)
    Q_PROPERTY(int nightScheduleStartMinutes MEMBER nightScheduleStartMinutes CONSTANT FINAL)
    Q_PROPERTY(int nightScheduleEndMinutes MEMBER nightScheduleEndMinutes CONSTANT FINAL)
    Q_PROPERTY(bool flatSurfaces MEMBER flatSurfaces CONSTANT FINAL)
    Q_PROPERTY(int flatAreas MEMBER flatAreas CONSTANT FINAL)
    Q_PROPERTY(bool albumArtShade MEMBER albumArtShade CONSTANT FINAL)
    Q_PROPERTY(bool albumArtColoredShade MEMBER albumArtColoredShade CONSTANT FINAL)
    Q_PROPERTY(tarlo::SettingsEnums::TarloCornerStyle cornerStyle MEMBER cornerStyle CONSTANT FINAL)
    Q_PROPERTY(tarlo::SettingsEnums::TarloDensity density MEMBER density CONSTANT FINAL)
    Q_PROPERTY(tarlo::SettingsEnums::NowPlayingBackground nowPlayingBackground MEMBER nowPlayingBackground CONSTANT FINAL)
    // The chosen accent colour, null for the style's own.
    Q_PROPERTY(QVariant accent MEMBER accent CONSTANT FINAL)
    Q_PROPERTY(bool dark MEMBER dark CONSTANT FINAL)
    Q_PROPERTY(bool oledNow MEMBER oledNow CONSTANT FINAL)
    Q_PROPERTY(int vividness MEMBER vividness CONSTANT FINAL)
    Q_PROPERTY(int lightDepth MEMBER lightDepth CONSTANT FINAL)
    Q_PROPERTY(int darkDepth MEMBER darkDepth CONSTANT FINAL)
    Q_PROPERTY(int lightTint MEMBER lightTint CONSTANT FINAL)
    Q_PROPERTY(int darkTint MEMBER darkTint CONSTANT FINAL)
    Q_PROPERTY(QString controls MEMBER controls CONSTANT FINAL)
    Q_PROPERTY(bool flatAreaSurfaces MEMBER flatAreaSurfaces CONSTANT FINAL)
    Q_PROPERTY(bool flatAreaNowPlaying MEMBER flatAreaNowPlaying CONSTANT FINAL)
    Q_PROPERTY(bool flatAreaArtworkText MEMBER flatAreaArtworkText CONSTANT FINAL)
    Q_PROPERTY(bool chipGlow MEMBER chipGlow CONSTANT FINAL)
    Q_PROPERTY(bool albumArtShadeAvailable MEMBER albumArtShadeAvailable CONSTANT FINAL)
    Q_PROPERTY(bool use24Hour MEMBER use24Hour CONSTANT FINAL)
    Q_PROPERTY(QString nightStartLabel MEMBER nightStartLabel CONSTANT FINAL)
    Q_PROPERTY(QString nightEndLabel MEMBER nightEndLabel CONSTANT FINAL)
    Q_PROPERTY(QString nightScheduleSubtitle MEMBER nightScheduleSubtitle CONSTANT FINAL)
    Q_PROPERTY(bool nightScheduleSwitchEnabled MEMBER nightScheduleSwitchEnabled CONSTANT FINAL)
    Q_PROPERTY(QStringList nightScheduleNotes MEMBER nightScheduleNotes CONSTANT FINAL)
    Q_PROPERTY(QString colorTuningSummary MEMBER colorTuningSummary CONSTANT FINAL)
    Q_PROPERTY(QString cornerStyleDescription MEMBER cornerStyleDescription CONSTANT FINAL)
    Q_PROPERTY(QString nowPlayingBackgroundDescription MEMBER nowPlayingBackgroundDescription CONSTANT FINAL)
    Q_PROPERTY(QString nowPlayingBackgroundFootnote MEMBER nowPlayingBackgroundFootnote CONSTANT FINAL)

public:
    // Before the settings are read, each field holds what the step shows
    // without them.
    ThemeMode themeMode = ThemeMode::dark;
    QString colorStyle;
    bool oledForAuto = false;
    bool autoTheme = false;
    bool nightScheduleEnabled = false;
    int nightScheduleStartMinutes = 1320;
    int nightScheduleEndMinutes = 420;
    bool flatSurfaces = false;
    int flatAreas = 0;
    bool albumArtShade = false;
    bool albumArtColoredShade = false;
    TarloCornerStyle cornerStyle = TarloCornerStyle::rounded;
    TarloDensity density = TarloDensity::comfortable;
    NowPlayingBackground nowPlayingBackground = NowPlayingBackground::tinted;
    // The chosen accent colour, null for the style's own.
    QVariant accent;
    bool dark = false;
    bool oledNow = false;
    int vividness = 0;
    int lightDepth = 0;
    int darkDepth = 0;
    int lightTint = 0;
    int darkTint = 0;
    QString controls;
    bool flatAreaSurfaces = true;
    bool flatAreaNowPlaying = true;
    bool flatAreaArtworkText = true;
    bool chipGlow = true;
    bool albumArtShadeAvailable = true;
    bool use24Hour = true;
    QString nightStartLabel;
    QString nightEndLabel;
    QString nightScheduleSubtitle;
    bool nightScheduleSwitchEnabled = true;
    QStringList nightScheduleNotes;
    QString colorTuningSummary;
    QString cornerStyleDescription;
    QString nowPlayingBackgroundDescription;
    QString nowPlayingBackgroundFootnote;

    bool operator==(const OnboardingLook&) const = default;
};

// The state of the four-step flow: the pending copy of the settings, the
// step, skipping and the save that ends it. Nothing is written before the
// finish.
class OnboardingScreenModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(int step READ step NOTIFY changed)
    Q_PROPERTY(bool integrationsOnly READ integrationsOnly NOTIFY changed)
    Q_PROPERTY(bool initialised READ initialised NOTIFY changed)
    // The settings could not be read: the page offers Retry and Skip
    // instead of waiting for ever.
    Q_PROPERTY(bool loadFailed READ loadFailed NOTIFY changed)
    Q_PROPERTY(QString loadErrorText READ loadErrorText CONSTANT)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(QString saveError READ saveError NOTIFY changed)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString progressText READ progressText NOTIFY changed)
    Q_PROPERTY(QString progressAccessibleText READ progressAccessibleText NOTIFY changed)
    Q_PROPERTY(QString stepTitle READ stepTitle NOTIFY changed)
    Q_PROPERTY(QString primaryLabel READ primaryLabel NOTIFY changed)
    Q_PROPERTY(bool backVisible READ backVisible NOTIFY changed)
    Q_PROPERTY(QString skipMessage READ skipMessage NOTIFY changed)
    // Listening and queue.
    Q_PROPERTY(tarlo::OnboardingListening listening READ listening NOTIFY changed)
    // Integrations.
    Q_PROPERTY(bool master READ master NOTIFY changed)
    Q_PROPERTY(QList<tarlo::OnboardingIntegrationRow> integrationRows READ integrationRows NOTIFY changed)
    Q_PROPERTY(bool onlineServicesOff READ onlineServicesOff NOTIFY changed)
    Q_PROPERTY(bool lastFmPanelVisible READ lastFmPanelVisible NOTIFY changed)
    Q_PROPERTY(bool listenBrainzPanelVisible READ listenBrainzPanelVisible NOTIFY changed)
    Q_PROPERTY(QString lastFmKey READ lastFmKey WRITE setLastFmKey NOTIFY changed)
    Q_PROPERTY(QString listenBrainzToken READ listenBrainzToken WRITE setListenBrainzToken NOTIFY changed)
    Q_PROPERTY(bool obscureLastFmKey READ obscureLastFmKey WRITE setObscureLastFmKey NOTIFY changed)
    Q_PROPERTY(bool obscureListenBrainzToken READ obscureListenBrainzToken WRITE setObscureListenBrainzToken
                   NOTIFY changed)
    Q_PROPERTY(bool lastFmValidating READ lastFmValidating NOTIFY changed)
    Q_PROPERTY(bool listenBrainzValidating READ listenBrainzValidating NOTIFY changed)
    Q_PROPERTY(QString lastFmError READ lastFmError NOTIFY changed)
    Q_PROPERTY(QString listenBrainzError READ listenBrainzError NOTIFY changed)
    Q_PROPERTY(bool listenBrainzTokenValid READ listenBrainzTokenValid NOTIFY changed)
    Q_PROPERTY(QString listenBrainzUserName READ listenBrainzUserName NOTIFY changed)
    // "Connected as <name>." or "Your token is valid.", as on the integrations page.
    Q_PROPERTY(QString listenBrainzConnectedText READ listenBrainzConnectedText NOTIFY changed)
    // Look.
    Q_PROPERTY(tarlo::OnboardingLook look READ look NOTIFY changed)
    Q_PROPERTY(bool platformDark READ platformDark WRITE setPlatformDark NOTIFY changed)
    Q_PROPERTY(QObject* previewTheme READ previewTheme NOTIFY previewThemeChanged)
    Q_PROPERTY(int visitRevision READ visitRevision NOTIFY changed)
    Q_PROPERTY(tarlo::ColorSchemeGridModel* accentGrid READ accentGrid CONSTANT)
    Q_PROPERTY(QList<tarlo::ColorStylePreviewTile> stylePreviews READ stylePreviews NOTIFY changed)

public:
    // The listening step's switches and the look step's values, as QML
    // names them: OnboardingScreenModel.ListeningSwitch.<member>.
    enum class ListeningSwitch {
        cachedPlaybackFirst,
        scrobbleEnabled,
        gaplessEnabled,
        crossfadeEnabled,
        albumQueueEnabled,
        likedQueueEnabled,
        wifiOnlyDownloads
    };
    Q_ENUM(ListeningSwitch)
    // The network a quality or format choice is for.
    enum class Network { wifi, cellular };
    Q_ENUM(Network)
    enum class LookValue {
        themeMode,
        colorStyle,
        oledForAuto,
        flatSurfaces,
        flatAreas,
        albumArtShade,
        albumArtColoredShade,
        cornerStyle,
        density,
        nowPlayingBackground
    };
    Q_ENUM(LookValue)

    OnboardingScreenModel(OnboardingSaveServices services, bool review, bool homeWarmup, QObject* parent = nullptr);
    ~OnboardingScreenModel() override;

    // Takes the pending copy once, when both the stored settings and the
    // gate are known; later calls change nothing.
    void takeStoredSettings(const AppSettingsModel& stored, std::optional<bool> onboardingRequired,
                            const QList<qint64>& customPresets);

    bool loadFailed() const { return loadFailed_ && !initialised_; }
    void setLoadFailed(bool failed);
    QString loadErrorText() const;
    Q_INVOKABLE void retryLoad();
    // Skip while the settings cannot be read: records the flow as done and
    // leaves, writing nothing else.
    Q_INVOKABLE void skipUnloaded();
    QCoro::Task<void> finishUnloaded();

    int step() const { return step_; }
    bool integrationsOnly() const { return integrationsOnly_; }
    bool initialised() const { return initialised_; }
    bool saving() const { return saving_; }
    QString saveError() const { return saveError_.value_or(QString()); }
    bool review() const { return review_; }
    bool homeWarmup() const { return homeWarmup_; }
    std::optional<bool> requiredAtStart() const { return requiredAtStart_; }
    QString title() const;
    QString progressText() const;
    QString progressAccessibleText() const;
    QString stepTitle() const;
    QString primaryLabel() const;
    bool backVisible() const { return step_ >= 1 && !integrationsOnly_; }
    QString skipMessage() const;

    const std::optional<AppSettingsModel>& pendingSettings() const { return pending_; }
    void editPending(const AppSettingsModel::Changes& changes);
    const QList<qint64>& customPresets() const { return customPresets_; }
    void setCustomPresets(const QList<qint64>& presets);

    // ---- Listening and queue ----
    OnboardingListening listening() const;
    // A null value is "Server Default".
    // Null for "Server Default".
    void chooseQuality(tarlo::OnboardingScreenModel::Network network, const QVariant& value);
    void chooseFormat(tarlo::OnboardingScreenModel::Network network, const QVariant& value);
    // The drop-downs pick by the place of an entry of the listening view.
    Q_INVOKABLE void chooseQualityEntry(tarlo::OnboardingScreenModel::Network network, int index);
    Q_INVOKABLE void chooseFormatEntry(tarlo::OnboardingScreenModel::Network network, int index);
    Q_INVOKABLE void chooseCrossfadeTypeEntry(int index);
    Q_INVOKABLE void setListeningSwitch(tarlo::OnboardingScreenModel::ListeningSwitch name, bool on);
    Q_INVOKABLE void setCrossfadeDuration(double seconds);
    void chooseCrossfadeType(const QVariant& type);

    // ---- Integrations ----
    bool master() const;
    QList<OnboardingIntegrationRow> integrationRows() const;
    bool onlineServicesOff() const { return onlineServicesOff_; }
    // The stored master switch: the checks follow it, not the pending one.
    void setStoredMaster(bool on);
    bool lastFmPanelVisible() const;
    bool listenBrainzPanelVisible() const;
    QString lastFmKey() const { return lastFmKey_; }
    void setLastFmKey(const QString& key);
    QString listenBrainzToken() const { return listenBrainzToken_; }
    void setListenBrainzToken(const QString& token);
    bool obscureLastFmKey() const { return obscureLastFmKey_; }
    void setObscureLastFmKey(bool obscure);
    bool obscureListenBrainzToken() const { return obscureListenBrainzToken_; }
    void setObscureListenBrainzToken(bool obscure);
    bool lastFmValidating() const { return lastFmValidating_; }
    bool listenBrainzValidating() const { return listenBrainzValidating_; }
    QString lastFmError() const { return lastFmError_.value_or(QString()); }
    QString listenBrainzError() const { return listenBrainzError_.value_or(QString()); }
    bool listenBrainzTokenValid() const { return pending_ && pending_->listenBrainzTokenValid(); }
    QString listenBrainzUserName() const;
    QString listenBrainzConnectedText() const;
    Q_INVOKABLE void setMaster(bool on);
    Q_INVOKABLE void setServiceEnabled(const QString& key, bool on);
    Q_INVOKABLE void validateListenBrainz();
    Q_INVOKABLE void validateLastFmKey();
    Q_INVOKABLE void openListenBrainzTokenPage();
    Q_INVOKABLE void openLastFmKeyPage();
    QCoro::Task<void> runListenBrainzCheck();
    QCoro::Task<void> runLastFmCheck();

    // ---- Look ----
    OnboardingLook look() const;
    bool platformDark() const { return platformDark_; }
    void setPlatformDark(bool dark);
    QObject* previewTheme() const { return previewTheme_; }
    // The highlights pending during this visit; the set only grows.
    void addVisitHighlights(const QSet<SetupHighlight>& pending);
    const QSet<SetupHighlight>& visitHighlights() const { return visit_.visit(); }
    // A highlighted option's visible fraction changed: at least half
    // visible while pending records it seen, once.
    Q_INVOKABLE void highlightVisibility(tarlo::setup_highlight_enums::SetupHighlight highlight, double visibleFraction);
    // "New" tags of the look step.
    Q_INVOKABLE bool highlightIsNew(tarlo::setup_highlight_enums::SetupHighlight highlight) const;
    Q_INVOKABLE bool moreAppearanceInitiallyOpen() const;
    int visitRevision() const { return int(visit_.visit().size()); }
    Q_INVOKABLE void setLookValue(tarlo::OnboardingScreenModel::LookValue name, const QVariant& value);
    Q_INVOKABLE void setNightSchedule(bool enabled, int startMinutes, int endMinutes);
    // A null colour is "Default".
    Q_INVOKABLE void selectAccent(const QVariant& colour);
    Q_INVOKABLE void saveCustomPreset(qint64 colour);
    Q_INVOKABLE void deleteCustomPreset(qint64 colour);
    ColorSchemeGridModel* accentGrid() { return &grid_; }
    // One of "surfaces", "nowPlaying", "artworkText".
    Q_INVOKABLE void setFlatArea(tarlo::flat_area_enums::FlatArea area, bool on);
    Q_INVOKABLE static bool themeModeUsesRadioList(double width, double inset, const QList<double>& labelWidths);
    QList<ColorStylePreviewTile> stylePreviews() const;
    // A custom colour from the picker becomes the accent; saving also keeps
    // it among the custom colours (once).
    Q_INVOKABLE void customColorPicked(qint64 value, bool save);
    Q_INVOKABLE tarlo::CustomColorPickerModel* createColorPicker(QObject* dialog, const QColor& initial);
    // The tuning panel over the pending settings: every change is applied
    // to them at once (the page previews it), nothing is stored.
    Q_INVOKABLE tarlo::ColorTuningPanelModel* createColorTuningPanel(QObject* panel);
    Q_INVOKABLE void applyColorTuning(int vividness, int lightDepth, int darkDepth, int lightTint, int darkTint,
                                      const QString& controls);

    // The frame for the window and the scroll hint of the step frame, for
    // the page to lay out.
    Q_INVOKABLE tarlo::OnboardingLayout layoutFor(double width, double height, double keyboardInset) const
    {
        return onboardingLayoutFor(width, height, keyboardInset);
    }
    Q_INVOKABLE bool stepHasMoreBelow(double maxScrollExtent, double offset) const;
    Q_INVOKABLE bool scrollHintVisible(int step, bool hasMoreBelow, double keyboardInset, double stepAreaHeight) const;

    Q_INVOKABLE void goForward();
    Q_INVOKABLE void goBack();
    // The system back gesture: true when it asks for the skip dialog.
    Q_INVOKABLE bool handleBack();
    // The skip dialog confirmed.
    Q_INVOKABLE void confirmSkip();
    Q_INVOKABLE void primary();
    // Ends the flow; never fails (a failure ends in the save error).
    QCoro::Task<void> finish(bool skipped, bool integrationsOnly = false);

    // The home artwork warm-up: allowed until stopped once, for good.
    bool warmupAllowed() const { return warmupAllowed_; }
    bool warmupRunning() const { return warmup_ && warmup_->isActive(); }
    // After the first frame: starts the warm-up unless it was stopped.
    void startHomeWarmup();
    void stopHomeWarmup();
    // Hidden or suspended stops the warm-up for good; losing focus (an
    // inactive window on a desktop) does not.
    void onApplicationStateChanged(Qt::ApplicationState state);

private:
    void changePending(const AppSettingsModel::Changes& changes);
    void refreshPreviewTheme();
    void refreshAccentGrid();
    // What the accent chips were last tinted for.
    std::optional<TarloColorStyle> gridTintStyle_;
    std::optional<ColorTuning> gridTintTuning_;
    ColorTuningBasis tuningBasis() const;
    QCoro::Task<void> fillListenBrainzToken();
public:

signals:
    void changed();
    void previewThemeChanged();
    // "/" or, in review, back to the settings ("/settings" as fallback).
    void leave(const QString& location, bool popFirst);

private:
    OnboardingSaveServices services_;
    bool review_ = false;
    bool homeWarmup_ = false;
    int step_ = 0;
    bool integrationsOnly_ = false;
    bool initialised_ = false;
    bool saving_ = false;
    bool warmupAllowed_ = true;
    std::optional<bool> requiredAtStart_;
    std::optional<QString> saveError_;
    std::optional<AppSettingsModel> pending_;
    std::optional<AppSettingsModel> initialSettings_;
    QList<qint64> customPresets_;
    QList<qint64> initialCustomPresets_;
    bool onlineServicesOff_ = false;
    bool loadFailed_ = false;
    QString lastFmKey_;
    QString listenBrainzToken_;
    bool obscureLastFmKey_ = true;
    bool obscureListenBrainzToken_ = true;
    bool lastFmValidating_ = false;
    bool listenBrainzValidating_ = false;
    std::optional<QString> lastFmError_;
    std::optional<QString> listenBrainzError_;
    bool platformDark_ = false;
    AppearanceVisitScope visit_;
    QSet<SetupHighlight> pendingHighlights_;
    std::map<SetupHighlight, HighlightedAppearanceOption> highlightOptions_;
    QPointer<QObject> previewTheme_;
    ColorSchemeGridModel grid_;
    std::optional<HomeOnboardingWarmupSession> warmup_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace tarlo

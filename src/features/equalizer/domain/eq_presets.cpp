/*
 * Builds the ready-made presets and turns presets, their sources and the per-mode drafts into JSON
 * and back. A workspace is a value: withCurve and withMode return a new one and leave the old one
 * untouched. The private constructor checks nothing, so each path to it must bring a curve for the
 * selected mode, because current() relies on finding one. Reading throws at the first broken rule,
 * so no half-read record is returned.
 */
#include "features/equalizer/domain/eq_presets.h"

namespace tarlo {

namespace {

// Writes an unset value as an explicit null, so the key still appears in the record.
OrderedJson optionalJson(const std::optional<QString>& value)
{
    return value ? OrderedJson(value->toStdString()) : OrderedJson(nullptr);
}

// Lays the gains over the simple layout from its first band up, so {3, 2, 0, 0, 0} sets the first
// two bands to 3 and 2 dB. Surplus gains are dropped, and bands without a gain keep their default.
EqPreset builtIn(const char* id, const char* name, const QList<double>& gains)
{
    EqConfiguration c = EqConfiguration::forMode(EqMode::simple);
    for (qsizetype i = 0; i < gains.size() && i < c.filters.size(); ++i) {
        c.filters[i].gainDb = gains[i];
    }
    return EqPreset{QString::fromLatin1(id), QString::fromLatin1(name), c, std::nullopt, true};
}

} // namespace

OrderedJson EqSource::toJson() const
{
    OrderedJson o = OrderedJson::object();
    o["originalText"] = originalText.toStdString();
    o["url"] = optionalJson(url);
    o["revision"] = optionalJson(revision);
    o["measurementSource"] = optionalJson(measurementSource);
    o["target"] = optionalJson(target);
    return o;
}

EqSource EqSource::fromJson(const OrderedJson& json)
{
    eqjson::requireObject(json, "source");
    EqSource s;
    s.originalText = eqjson::string(json, "originalText");
    // Absent keys read as null, as an older writer may have left them out.
    auto optional = [&](const char* key) -> std::optional<QString> {
        return json.contains(key) ? eqjson::optionalString(json, key) : std::nullopt;
    };
    s.url = optional("url");
    s.revision = optional("revision");
    s.measurementSource = optional("measurementSource");
    s.target = optional("target");
    return s;
}

EqPreset EqPreset::copyWith(const std::optional<QString>& newName,
                            const std::optional<EqConfiguration>& newConfiguration) const
{
    EqPreset p = *this;
    if (newName) {
        p.name = *newName;
    }
    if (newConfiguration) {
        p.configuration = *newConfiguration;
    }
    return p;
}

// builtIn is not written and an unset source leaves its key out, so a built-in preset read back
// compares unequal to the original.
OrderedJson EqPreset::toJson() const
{
    OrderedJson o = OrderedJson::object();
    o["format"] = "tarlo-eq";
    o["version"] = 1;
    o["id"] = id.toStdString();
    o["name"] = name.toStdString();
    o["configuration"] = configuration.toJson();
    if (source) {
        o["source"] = source->toJson();
    }
    return o;
}

EqPreset EqPreset::fromJson(const OrderedJson& json)
{
    eqjson::requireObject(json, "preset");
    const auto format = json.find("format");
    const auto version = json.find("version");
    // The tests run left to right, so each find result is checked before it is read and get sees
    // only a matching type. The version compares as a double: 1 and 1.0 pass, 2 and "1" are
    // refused.
    if (format == json.end() || !format->is_string() || format->get<std::string>() != "tarlo-eq"
        || version == json.end() || !version->is_number() || version->get<double>() != 1.0) {
        throw FormatException(QStringLiteral("Unsupported Tarlo EQ preset format."));
    }
    EqPreset p;
    p.id = eqjson::string(json, "id");
    // Trimming comes before the checks, so a name of spaces counts as empty and outer spaces don't
    // use up the limit of 120 UTF-16 units; the id is kept as written.
    p.name = eqjson::string(json, "name").trimmed();
    if (p.id.isEmpty() || p.name.isEmpty() || p.name.size() > kEqPresetNameLimit) {
        throw FormatException(QStringLiteral("Invalid EQ preset identity."));
    }
    const OrderedJson& configuration = eqjson::member(json, "configuration");
    eqjson::requireObject(configuration, "configuration");
    p.configuration = EqConfiguration::fromJson(configuration);
    const auto source = json.find("source");
    if (source != json.end() && !source->is_null()) {
        p.source = EqSource::fromJson(*source);
    }
    p.builtIn = false;
    return p;
}

QList<EqPreset> builtInEqPresets()
{
    return {builtIn("builtin:flat", "Flat", {0, 0, 0, 0, 0}),
            builtIn("builtin:bass", "Bass boost", {3, 2, 0, 0, 0}),
            builtIn("builtin:vocal", "Vocal clarity", {-2, -1, 2, 2, 0})};
}

EqWorkspace::EqWorkspace(EqMode mode, Curves curves)
    : mode_(mode)
    , curves_(std::move(curves))
{
}

EqWorkspace EqWorkspace::fromConfiguration(const EqConfiguration& configuration)
{
    return EqWorkspace(configuration.mode, {{configuration.mode, configuration}});
}

std::optional<EqConfiguration> EqWorkspace::curveFor(EqMode mode) const
{
    for (const auto& [key, curve] : curves_) {
        if (key == mode) {
            return curve;
        }
    }
    return std::nullopt;
}

// The reference points into curves_, so it must not outlive this workspace; curveFor hands out a
// copy instead.
const EqConfiguration& EqWorkspace::current() const
{
    for (const auto& entry : curves_) {
        if (entry.first == mode_) {
            return entry.second;
        }
    }
    // Every constructor keeps a curve for the mode.
    Q_UNREACHABLE();
}

// Also selects the configuration's mode. A mode already stored keeps its place in the list and a
// new one goes to the end; the place matters, since operator== compares the lists in order.
EqWorkspace EqWorkspace::withCurve(const EqConfiguration& configuration) const
{
    Curves curves = curves_;
    bool replaced = false;
    for (auto& entry : curves) {
        if (entry.first == configuration.mode) {
            entry.second = configuration;
            replaced = true;
        }
    }
    if (!replaced) {
        curves.append({configuration.mode, configuration});
    }
    return EqWorkspace(configuration.mode, std::move(curves));
}

// A stored draft comes back as it was left; otherwise the current curve is converted and stored.
// Going from simple to tenBand and back therefore restores the first simple curve instead of
// converting twice.
EqWorkspace EqWorkspace::withMode(EqMode mode) const
{
    const std::optional<EqConfiguration> stored = curveFor(mode);
    return withCurve(stored ? *stored : current().withMode(mode));
}

// One differing draft is enough, even in a mode that isn't selected.
bool EqWorkspace::differsFrom(const EqConfiguration& configuration) const
{
    for (const auto& entry : curves_) {
        if (!entry.second.equalsIgnoringEnabled(configuration)) {
            return true;
        }
    }
    return false;
}

OrderedJson EqWorkspace::toJson() const
{
    OrderedJson o = OrderedJson::object();
    o["mode"] = eqModeName(mode_).toStdString();
    OrderedJson curves = OrderedJson::object();
    for (const auto& [key, curve] : curves_) {
        curves[eqModeName(key).toStdString()] = curve.toJson();
    }
    o["curves"] = std::move(curves);
    return o;
}

EqWorkspace EqWorkspace::fromJson(const OrderedJson& json)
{
    eqjson::requireObject(json, "workspace");
    const QString modeName = eqjson::string(json, "mode");
    const auto mode = eqModeFromName(modeName);
    if (!mode) {
        throw EqJsonTypeException(QStringLiteral("Unknown EQ mode \"%1\".").arg(modeName));
    }
    const OrderedJson& curvesJson = eqjson::member(json, "curves");
    eqjson::requireObject(curvesJson, "curves");
    Curves curves;
    bool hasMode = false;
    for (auto it = curvesJson.begin(); it != curvesJson.end(); ++it) {
        const QString keyName = QString::fromStdString(it.key());
        const auto key = eqModeFromName(keyName);
        if (!key) {
            throw EqJsonTypeException(QStringLiteral("Unknown EQ mode \"%1\".").arg(keyName));
        }
        const EqConfiguration curve = EqConfiguration::fromJson(it.value());
        // The mode is stored twice, as the key and inside the curve. A "tenBand" key over a simple
        // curve is refused, since lookups go by the key alone.
        if (curve.mode != *key) {
            throw FormatException(QStringLiteral("Invalid EQ workspace."));
        }
        hasMode = hasMode || *key == *mode;
        curves.append({*key, curve});
    }
    // Without this check, a mode of "advanced" with only a "simple" curve would let current() run
    // into Q_UNREACHABLE, which is undefined behaviour.
    if (!hasMode) {
        throw FormatException(QStringLiteral("Invalid EQ workspace."));
    }
    return EqWorkspace(*mode, std::move(curves));
}

} // namespace tarlo

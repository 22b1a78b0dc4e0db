/*
 * Applies the program's look: either one of a fixed table of skins, each a Fusion-based style with
 * a palette derived from a dozen base colours, or the style and palette captured at start-up. The
 * captured palette is adjusted for contrast, or replaced by a dark palette when the desktop
 * prefers dark and that palette is light. Look follows the desktop preference through the style
 * hints on newer Qt, or through a portal query and listener over D-Bus on older ones, and
 * reapplies the system look on a change only while no skin is chosen. An application-wide event
 * filter adds, removes and repositions four frame-coloured strips on top-level windows and dialogs
 * when the extra border is on. The start-up look has to be captured before any skin replaces it,
 * which is why the Look constructor captures it first.
 */
#include "appearance.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QEvent>
#include <QFileInfo>
#include <QLayout>
#include <QMainWindow>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOption>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleHints>

#include <array>
#include <cmath>

namespace appearance {
namespace {

// The few colours a skin chooses; every other role is derived from them.
struct SkinColours
{
    // The menu name; skinPalette matches it exactly, and skinNames lists the names in table order.
    const char *name;
    QRgb window, windowText, base, text, button, buttonText, highlight, highlightedText, toolTip, toolTipText, link,
        frame;
};

// Text colours are dark enough on the light skins (and light enough on the dark ones) for a
// contrast of at least 4.5 against their backgrounds.
const SkinColours kSkins[] = {
    {"Acryl", 0xE2E8F0, 0x1A202C, 0xFFFFFF, 0x1A202C, 0xD5DEEA, 0x1A202C, 0x2B5797, 0xFFFFFF, 0xFFFFE1, 0x000000, 0x1F4E9A, 0x8DA2BE},
    {"Aluminium", 0xD6D6D6, 0x111111, 0xF7F7F7, 0x111111, 0xC8C8C8, 0x111111, 0x4A5A6A, 0xFFFFFF, 0xF5F5DC, 0x000000, 0x1C4F8A, 0x7A7A7A},
    {"DarkGlass", 0x2B2F36, 0xE6E8EB, 0x1E2127, 0xE6E8EB, 0x3A3F48, 0xE6E8EB, 0x2F6FC4, 0xFFFFFF, 0x3A3F48, 0xF0F0F0, 0x7CB8FF, 0x6E7A8A},
    {"Desert", 0xECDEC4, 0x3B2A14, 0xFFF9EE, 0x2E2010, 0xE2CFAE, 0x3B2A14, 0x8A5A2B, 0xFFFFFF, 0xFFF4D6, 0x2E2010, 0x7A4A12, 0xB09060},
    {"Elegant", 0xE8ECF2, 0x1C2430, 0xFFFFFF, 0x1C2430, 0xDCE2EA, 0x1C2430, 0x2C5D9A, 0xFFFFFF, 0xFFFFE8, 0x1C2430, 0x1F55A0, 0x8E9BB0},
    {"Light Board", 0xF4F4F0, 0x202020, 0xFFFFFF, 0x202020, 0xE8E8E2, 0x202020, 0x3A66A8, 0xFFFFFF, 0xFFFFE1, 0x000000, 0x2050A0, 0xA0A098},
    {"Lucky", 0xDCEED6, 0x1B3318, 0xFAFFF8, 0x1B3318, 0xCCE4C4, 0x1B3318, 0x2E6B30, 0xFFFFFF, 0xF4FFE8, 0x1B3318, 0x1E5E22, 0x7FA878},
    {"MacOS2", 0xE8E8E8, 0x000000, 0xFFFFFF, 0x000000, 0xDCDCDC, 0x000000, 0x2A62C4, 0xFFFFFF, 0xFFFFC6, 0x000000, 0x0040C0, 0x9A9A9A},
    {"Neutral", 0xE4E4E0, 0x262626, 0xFBFBF9, 0x262626, 0xD8D8D2, 0x262626, 0x5A5A50, 0xFFFFFF, 0xF8F8E8, 0x262626, 0x2A4F80, 0x9A9A92},
    {"Notes Leather", 0xC4AA8C, 0x2A1808, 0xF5ECDF, 0x2A1808, 0xB8987A, 0x1E1006, 0x6B3E1C, 0xFFFFFF, 0xF5ECDF, 0x2A1808, 0x5A2E08, 0x7A5A3A},
    {"Notes Plastic", 0xD2DEEC, 0x14202E, 0xFFFFFF, 0x14202E, 0xC4D4E6, 0x14202E, 0x2A5A8E, 0xFFFFFF, 0xF0F6FF, 0x14202E, 0x1A4C8A, 0x8AA0BA},
    {"Snow Leopard", 0xEEEEF2, 0x1E1E22, 0xFFFFFF, 0x1E1E22, 0xE0E0E6, 0x1E1E22, 0x3468B8, 0xFFFFFF, 0xFFFFE6, 0x000000, 0x1E56B0, 0xA4A4B0},
    {"TheFrog", 0xCCE6C8, 0x12300E, 0xF6FFF4, 0x12300E, 0xBCDCB6, 0x12300E, 0x2F6A2A, 0xFFFFFF, 0xF0FFE8, 0x12300E, 0x1A5A16, 0x6EA066},
    {"Topaz", 0xD2E2E8, 0x102A34, 0xFAFDFE, 0x102A34, 0xC2D6DE, 0x102A34, 0x1F6378, 0xFFFFFF, 0xEEF8FB, 0x102A34, 0x145A70, 0x78A0B0},
    {"Vienna Ext", 0xDEE6F4, 0x18243A, 0xFFFFFF, 0x18243A, 0xCED9EE, 0x18243A, 0x2E5AA8, 0xFFFFFF, 0xFFFFE8, 0x18243A, 0x1E4FA0, 0x8898C0},
    {"WEB2", 0xF0F4FA, 0x1A2A3A, 0xFFFFFF, 0x1A2A3A, 0xE2EAF4, 0x1A2A3A, 0x2D6BB5, 0xFFFFFF, 0xFFFFFF, 0x1A2A3A, 0x1B5CB0, 0x9AB0CC},
    {"Winter2003", 0xD8E4F8, 0x0E1E3A, 0xFFFFFF, 0x0E1E3A, 0xC6D6F2, 0x0E1E3A, 0x26589E, 0xFFFFFF, 0xFFFFE1, 0x000000, 0x1A4A96, 0x7E96C4},
};
// The plain look on a desktop that prefers dark, when the system palette is light.
const SkinColours kSystemDark = {"", 0x2D2D2D, 0xE8E8E8, 0x1E1E1E, 0xE8E8E8, 0x3A3A3A, 0xE8E8E8, 0x2A64B8, 0xFFFFFF, 0x3A3A3A, 0xF0F0F0, 0x7AB4FF, 0x6A6A6A};
// Used for any name not in kSkins, so it must stay inside the table.
constexpr int kDefaultSkinIndex = 4; // Elegant

// Interpolates each channel in floating point, e.g. t = 0.25 moves each channel a quarter of the
// way from a to b. Alpha is not carried over, so the result is opaque.
QColor mix(QColor a, QColor b, double t) // a at t = 0, b at t = 1
{
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t));
}

// A skin counts as dark when its window lightness (0 to 255) is below 128. All three groups get
// the same colours first, and the Disabled group is then overridden below.
QPalette buildPalette(const SkinColours &s)
{
    const QColor window(s.window), windowText(s.windowText), base(s.base), text(s.text), button(s.button),
        buttonText(s.buttonText);
    const bool dark = window.lightness() < 128;
    QPalette p;
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Window, window);
        p.setColor(group, QPalette::WindowText, windowText);
        p.setColor(group, QPalette::Base, base);
        // Alternate rows differ from the base by only 6% toward the text colour.
        p.setColor(group, QPalette::AlternateBase, mix(base, text, 0.06));
        p.setColor(group, QPalette::Text, text);
        p.setColor(group, QPalette::Button, button);
        p.setColor(group, QPalette::ButtonText, buttonText);
        p.setColor(group, QPalette::BrightText, QColor(dark ? 0xFF8080u : 0xFFFFFFu));
        p.setColor(group, QPalette::Highlight, QColor(s.highlight));
        p.setColor(group, QPalette::HighlightedText, QColor(s.highlightedText));
        p.setColor(group, QPalette::ToolTipBase, QColor(s.toolTip));
        p.setColor(group, QPalette::ToolTipText, QColor(s.toolTipText));
        p.setColor(group, QPalette::Link, QColor(s.link));
        p.setColor(group, QPalette::LinkVisited, mix(QColor(s.link), text, 0.35));
        p.setColor(group, QPalette::PlaceholderText, mix(text, base, 0.45));
        // The bevels of the Fusion style: lighter and darker shades of the button.
        p.setColor(group, QPalette::Light, dark ? button.lighter(160) : mix(button, Qt::white, 0.7));
        p.setColor(group, QPalette::Midlight, dark ? button.lighter(125) : mix(button, Qt::white, 0.35));
        p.setColor(group, QPalette::Mid, dark ? mix(button, window, 0.5).darker(120) : button.darker(135));
        p.setColor(group, QPalette::Dark, QColor(s.frame)); // also the extra border
        p.setColor(group, QPalette::Shadow, dark ? QColor(Qt::black) : button.darker(250));
    }
    // Disabled texts: halfway to their background, dimmed but still readable.
    p.setColor(QPalette::Disabled, QPalette::WindowText, mix(windowText, window, 0.55));
    p.setColor(QPalette::Disabled, QPalette::Text, mix(text, base, 0.55));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, mix(buttonText, button, 0.55));
    // A disabled selection fades halfway into the window colour.
    p.setColor(QPalette::Disabled, QPalette::Highlight, mix(QColor(s.highlight), window, 0.5));
    p.setColor(QPalette::Disabled, QPalette::HighlightedText, mix(QColor(s.highlightedText), window, 0.3));
    p.setColor(QPalette::Disabled, QPalette::Link, mix(QColor(s.link), base, 0.55));
    return p;
}

// Relative luminance: each sRGB channel is linearised (values up to 0.03928 are divided by 12.92,
// the rest follow the 2.4 power curve) and then weighted. White gives 1.0 and black gives 0.
double luminance(const QColor &c)
{
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// A system palette is taken as it comes, except where a text would be hard to read on its
// background (Fusion's own white on light blue selection is one): the text moves toward black
// or white, and when that is not enough the background moves the other way.
void makeReadable(QPalette &p)
{
    constexpr double kMinContrast = 4.5;
    const std::pair<QPalette::ColorRole, QPalette::ColorRole> pairs[] = {
        {QPalette::WindowText, QPalette::Window}, {QPalette::Text, QPalette::Base}, {QPalette::ButtonText, QPalette::Button},
        {QPalette::HighlightedText, QPalette::Highlight}, {QPalette::ToolTipText, QPalette::ToolTipBase}};
    // Only the Active and Inactive groups are checked, so the dimmed Disabled texts keep their
    // lower contrast.
    for (const auto group : {QPalette::Active, QPalette::Inactive})
        for (const auto &[textRole, backRole] : pairs) {
            QColor text = p.color(group, textRole), back = p.color(group, backRole);
            // The lighter of the pair decides the direction. On equal luminance the text moves
            // toward black and the background toward white.
            const bool lightText = luminance(text) > luminance(back);
            const QColor textEnd = lightText ? Qt::white : Qt::black, backEnd = lightText ? Qt::black : Qt::white;
            const QColor text0 = text, back0 = back;
            // The text moves in tenths from its original colour toward the end colour, e.g. step 3
            // is 30% of the way, and stops at the first step that reaches the ratio.
            for (int step = 1; step <= 10 && contrastRatio(text, back) < kMinContrast; ++step)
                text = mix(text0, textEnd, step / 10.0);
            // This runs only if even the fully black or white text fails. After ten steps the pair
            // is pure black and white, a ratio of 21, so the target is always met.
            for (int step = 1; step <= 10 && contrastRatio(text, back) < kMinContrast; ++step)
                back = mix(back0, backEnd, step / 10.0);
            p.setColor(group, textRole, text);
            p.setColor(group, backRole, back);
        }
}

// The style and palette the program started with, taken before any look was applied.
struct StartLook
{
    QString style;
    QPalette palette;
};
// A function-local static fixed at its first call. The Look constructor makes that call before it
// changes anything, so every later call returns the original style name and palette.
const StartLook &startLook()
{
    static const StartLook s{QApplication::style()->name(), QGuiApplication::palette()};
    return s;
}

// The skins' style: Fusion, with check boxes and radio buttons outlined in a colour between
// the window's text and the window itself. Fusion derives their outline from the window
// colour alone, which on a dark skin left an unticked box nearly invisible.
class SkinStyle : public QProxyStyle
{
public:
    SkinStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override
    {
        // Fusion draws everything first; the outline is then drawn over the check box and radio
        // button indicators only.
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        if (element != PE_IndicatorCheckBox && element != PE_IndicatorRadioButton)
            return;
        // The outline is the window text moved 35% of the way toward the window colour, so it
        // contrasts with the window on dark and light skins alike.
        const QColor line = mix(option->palette.color(QPalette::WindowText), option->palette.color(QPalette::Window), 0.35);
        painter->save();
        painter->setPen(line);
        painter->setBrush(Qt::NoBrush);
        // Shrinking by one pixel keeps the one-pixel pen inside the indicator. The ellipse is
        // inset by another half pixel so its antialiased edge lands on pixel centres.
        const QRect r = option->rect.adjusted(0, 0, -1, -1);
        if (element == PE_IndicatorRadioButton) {
            painter->setRenderHint(QPainter::Antialiasing);
            painter->drawEllipse(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5));
        } else {
            painter->drawRect(r);
        }
        painter->restore();
    }
};

// "Fusion" always means SkinStyle, installed only if it is not already current. If the start-up
// style was Fusion, returning to the system look keeps SkinStyle. Any other name is skipped when
// that style is already in use, and an unknown name leaves the current style in place because the
// factory returns null.
void useStyle(const QString &name)
{
    if (name.compare(QStringLiteral("Fusion"), Qt::CaseInsensitive) == 0) {
        if (!dynamic_cast<SkinStyle *>(QApplication::style()))
            QApplication::setStyle(new SkinStyle);
        return;
    }
    if (!dynamic_cast<SkinStyle *>(QApplication::style()) && QApplication::style()->name().compare(name, Qt::CaseInsensitive) == 0)
        return;
    if (QStyle *style = QStyleFactory::create(name))
        QApplication::setStyle(style);
}

// ---- the extra border: four strips in the frame colour along the edges of a window ----

const char *const kStripName = "extraBorderStrip";
const char *const kMarginsBefore = "extraBorderMarginsBefore";

// Only top-level plain windows and dialogs take the border; popups, tool windows and tooltips do
// not.
bool takesBorder(const QWidget *w)
{
    if (!w->isWindow())
        return false;
    const Qt::WindowType type = w->windowType();
    return type == Qt::Window || type == Qt::Dialog;
}

QList<QWidget *> strips(const QWidget *w)
{
    // Strips are recognised by object name among direct children only, so strips of child windows
    // are not counted.
    return w->findChildren<QWidget *>(QLatin1String(kStripName), Qt::FindDirectChildrenOnly);
}

// With border width b, the top and bottom strips span the full width, and the left and right
// strips fill the height between them (height minus 2b). Nothing is placed unless exactly four
// strips exist.
void placeStrips(QWidget *w)
{
    const QList<QWidget *> s = strips(w);
    if (s.size() != 4)
        return;
    const int b = kBorderWidth;
    const QRect r = w->rect();
    s[0]->setGeometry(0, 0, r.width(), b);
    s[1]->setGeometry(0, r.height() - b, r.width(), b);
    s[2]->setGeometry(0, b, b, r.height() - 2 * b);
    s[3]->setGeometry(r.width() - b, b, b, r.height() - 2 * b);
    // Raising keeps the strips above children added after them.
    for (QWidget *strip : s)
        strip->raise();
}

// Windows laid out by a layout keep their contents clear of the strips; windows that place
// their children themselves keep a margin wider than the border anyway.
bool usesLayout(const QWidget *w) { return w->layout() || qobject_cast<const QMainWindow *>(w); }

// Does nothing if strips already exist. The strips let mouse events through to the widgets
// beneath. They paint in the Dark role, the skin's frame colour, so they follow later palette
// changes.
void addBorder(QWidget *w)
{
    if (!strips(w).isEmpty())
        return;
    for (int i = 0; i < 4; ++i) {
        auto *strip = new QWidget(w);
        strip->setObjectName(QLatin1String(kStripName));
        strip->setAttribute(Qt::WA_TransparentForMouseEvents);
        strip->setBackgroundRole(QPalette::Dark);
        strip->setAutoFillBackground(true);
        strip->show();
    }
    // The margins grow by b on each side. The old margins are kept in a property so removeBorder
    // restores them exactly; windows without a layout get no property.
    if (usesLayout(w)) {
        const QMargins before = w->contentsMargins();
        w->setProperty(kMarginsBefore, QVariant::fromValue(before));
        const int b = kBorderWidth;
        w->setContentsMargins(before + QMargins(b, b, b, b));
    }
    placeStrips(w);
}

// Deleting the strips is enough for windows without the property, because their margins were never
// changed.
void removeBorder(QWidget *w)
{
    const QList<QWidget *> s = strips(w);
    if (s.isEmpty())
        return;
    qDeleteAll(s);
    const QVariant before = w->property(kMarginsBefore);
    if (before.isValid()) {
        w->setContentsMargins(before.value<QMargins>());
        w->setProperty(kMarginsBefore, QVariant());
    }
}

// ---- the desktop's colour preference through the freedesktop portal ----

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString kColorSchemeKey = QStringLiteral("color-scheme");
// Start-up asks once and never waits longer than this for the answer.
constexpr int kPortalTimeoutMs = 250;

bool sessionBusLikely()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

// Any failure gives a null QVariant, which prefersDark reads as not dark.
QVariant readPortalColorScheme()
{
    // Without a bus address the library would try to start a bus of its own.
    if (!sessionBusLikely())
        return {};
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return {};
    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kSettingsInterface,
                                                       QStringLiteral("Read"));
    call << kAppearanceGroup << kColorSchemeKey;
    // Blocks the UI thread, but only up to the timeout.
    const QDBusMessage reply = bus.call(call, QDBus::Block, kPortalTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    // The answer is a variant that may be wrapped in further variants; prefersDark unwraps them.
    return reply.arguments().constFirst();
}

} // namespace

// Forwards the portal's SettingChanged signal; QtDBus connects by signature only.
class PortalListener : public QObject
{
    Q_OBJECT
public:
    // The listener is parented to the Look and is destroyed with it. Without a session bus it
    // simply never fires.
    explicit PortalListener(Look *look) : QObject(look), m_look(look)
    {
        if (!sessionBusLikely())
            return;
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (bus.isConnected())
            bus.connect(kPortalService, kPortalPath, kSettingsInterface, QStringLiteral("SettingChanged"), this,
                        SLOT(settingChanged(QString, QString, QDBusVariant)));
    }

private Q_SLOTS:
    void settingChanged(const QString &group, const QString &key, const QDBusVariant &value)
    {
        if (group == kAppearanceGroup && key == kColorSchemeKey)
            m_look->desktopPreferenceChanged(prefersDark(QVariant::fromValue(value)));
    }

private:
    Look *m_look;
};

// Built once on first use, in table order.
const QStringList &skinNames()
{
    static const QStringList names = [] {
        QStringList n;
        for (const SkinColours &s : kSkins)
            n << QString::fromLatin1(s.name);
        return n;
    }();
    return names;
}

// An unknown name gets the default skin's palette rather than an empty one.
QPalette skinPalette(const QString &menuName)
{
    for (const SkinColours &s : kSkins)
        if (menuName == QLatin1String(s.name))
            return buildPalette(s);
    return buildPalette(kSkins[kDefaultSkinIndex]);
}

// A dark palette of our own replaces the system palette only when dark is wanted and the system
// palette is light (window lightness 128 or above). Otherwise the system palette is kept and only
// its hard-to-read pairs are adjusted.
QPalette systemPalette(bool dark, const QPalette &system)
{
    const bool systemIsDark = system.color(QPalette::Window).lightness() < 128;
    if (dark && !systemIsDark)
        return buildPalette(kSystemDark);
    QPalette p = system;
    makeReadable(p);
    return p;
}

// Nested QDBusVariant layers are unwrapped. Only a value that converts to unsigned 1 means dark;
// any other number, a non-number or a null variant gives false.
bool prefersDark(const QVariant &portalAnswer)
{
    QVariant v = portalAnswer;
    while (v.metaType() == QMetaType::fromType<QDBusVariant>())
        v = v.value<QDBusVariant>().variant();
    bool ok = false;
    const uint scheme = v.toUInt(&ok);
    return ok && scheme == 1;
}

// The result does not depend on argument order. Black against white gives (1 + 0.05) / (0 + 0.05)
// = 21; equal colours give 1.
double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

bool hasBorder(const QWidget *w) { return strips(w).size() == 4; }

// startLook is called before any look is applied so it captures the untouched style and palette.
Look::Look(QObject *parent) : QObject(parent)
{
    startLook();
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    m_desktopDark = QGuiApplication::styleHints()->colorScheme() == Qt::ColorScheme::Dark;
    connect(QGuiApplication::styleHints(), &QStyleHints::colorSchemeChanged, this,
            [this](Qt::ColorScheme scheme) { desktopPreferenceChanged(scheme == Qt::ColorScheme::Dark); });
#else
    m_desktopDark = prefersDark(readPortalColorScheme());
    new PortalListener(this);
#endif
    // The filter watches every object in the application, so each window's Show, Resize and
    // ChildAdded events pass through eventFilter.
    qApp->installEventFilter(this);
}

// The windows keep their strips: they go with the program.
Look::~Look() { qApp->removeEventFilter(this); }

// Once a skin is chosen, desktop preference changes no longer replace the look. A stored name
// ending in kInternalSuffix loses that suffix before it is looked up.
void Look::setSkin(const QString &storedName)
{
    m_storedName = storedName;
    m_skinned = true;
    useStyle(QStringLiteral("Fusion"));
    const QString menuName = storedName.endsWith(kInternalSuffix) ? storedName.chopped(kInternalSuffix.size()) : storedName;
    QApplication::setPalette(skinPalette(menuName));
    Q_EMIT lookChanged();
}

void Look::setSystem()
{
    m_skinned = false;
    applySystem();
}

void Look::applySystem()
{
    useStyle(startLook().style);
    QApplication::setPalette(systemPalette(m_desktopDark, startLook().palette));
    Q_EMIT lookChanged();
}

// Repeated notices of the same preference are ignored. The new value is still recorded while a
// skin is on, so a later setSystem uses it.
void Look::desktopPreferenceChanged(bool dark)
{
    if (dark == m_desktopDark)
        return;
    m_desktopDark = dark;
    if (!m_skinned)
        applySystem();
}

// Covers the windows that already exist; windows shown later get or lose the border in eventFilter
// on Show.
void Look::setBorder(bool on)
{
    m_border = on;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (!takesBorder(w))
            continue;
        if (on)
            addBorder(w);
        else
            removeBorder(w);
    }
}

// Never consumes an event; it always returns false, so the windows handle every event as usual.
bool Look::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::Show && type != QEvent::Resize && type != QEvent::ChildAdded)
        return false;
    if (!watched->isWidgetType())
        return false;
    auto *w = static_cast<QWidget *>(watched);
    if (!takesBorder(w))
        return false;
    // Show adds or removes the strips according to the current setting. A Resize or ChildAdded
    // only repositions strips that are already there.
    if (type == QEvent::Show) {
        if (m_border)
            addBorder(w);
        else
            removeBorder(w);
    } else if (hasBorder(w)) {
        placeStrips(w); // a new child goes under the strips; a resize moves them
    }
    return false;
}

} // namespace appearance

#include "appearance.moc"

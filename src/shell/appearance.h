// The look of every window: the named skins (the Fusion style with a full palette of each
// skin's own), the plain system look "Windows" (the style the program started with and the
// system palette, dark when the desktop prefers dark), and the extra border around every
// top-level window.
//
// Colours are only ever set through the application palette, so every widget that paints
// from its palette() follows a change of look at once; nothing of ours keeps a colour of its
// own. UI thread only. One Look lives as long as the main window.
#pragma once

#include <QObject>
#include <QPalette>
#include <QStringList>
#include <QVariant>

class QWidget;

namespace appearance {

// Menu names of the skins, in menu order.
const QStringList &skinNames();
// A skin's stored name is its menu name with this suffix; the plain look is stored as "Windows".
inline const QString kInternalSuffix = QStringLiteral(" (internal)");
inline const QString kSystemLook = QStringLiteral("Windows");
inline const QString kDefaultSkin = QStringLiteral("Elegant (internal)");

// The palette of a skin by menu name; a name that is no skin gets the default skin's.
QPalette skinPalette(const QString &menuName);
// The plain look's palette: the system's own when it is light and light is wanted, or when
// it is dark already; otherwise a dark palette of ours.
QPalette systemPalette(bool dark, const QPalette &system);

// The desktop portal's answer for org.freedesktop.appearance color-scheme as a look:
// 1 prefers dark; 0 (no preference), 2 (prefers light) and no answer (an invalid variant)
// mean light. The answer may come wrapped in D-Bus variants.
bool prefersDark(const QVariant &portalAnswer);

// The contrast ratio of two colours by their relative luminance: 1 (equal) to 21 (black on
// white); 4.5 is the least for ordinary text.
double contrastRatio(const QColor &a, const QColor &b);

// The width of the extra border in pixels.
constexpr int kBorderWidth = 3;
// True when w carries the extra border now.
bool hasBorder(const QWidget *w);

class Look : public QObject
{
    Q_OBJECT
public:
    explicit Look(QObject *parent = nullptr);
    ~Look() override;

    // Applies a skin by stored name ("Elegant (internal)"); a name that matches no skin item
    // still applies (the palette of the name without its suffix, or the default skin's) and is
    // kept as it was given, so it is stored back unchanged.
    void setSkin(const QString &storedName);
    // The plain system look.
    void setSystem();
    bool skinned() const { return m_skinned; }
    // What start-up reads back next time: the stored name of the skin applied, or "Windows".
    QString storedName() const { return m_skinned ? m_storedName : kSystemLook; }

    // The desktop's preference, learned at construction and followed while the program runs.
    bool desktopPrefersDark() const { return m_desktopDark; }
    // Sets the preference as if the desktop had announced it (the portal's change signal).
    void desktopPreferenceChanged(bool dark);

    // The extra border around every top-level window, those opened later included.
    void setBorder(bool on);
    bool border() const { return m_border; }

Q_SIGNALS:
    void lookChanged();

private:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void applySystem();

    QString m_storedName = kDefaultSkin;
    bool m_skinned = true;
    bool m_desktopDark = false;
    bool m_border = false;
};

} // namespace appearance

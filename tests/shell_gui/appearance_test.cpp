/*
 * Runs the shell's look code through its free functions and through a live main window. It checks
 * text contrast on every look and reads the desktop's dark preference from a portal answer. It
 * checks that the stored skin name is restored and written back, that a new palette reaches the
 * history field and status lamp, that the extra border reaches open and later windows, and that
 * the language submenu's flag and the standard buttons of boxes follow the language. Window tests
 * use the ProgramFolder fixture's settings text and ini readback, and wait on the event loop
 * because palettes reach widgets only on a later turn. Modal boxes are read and closed from
 * zero-delay timers queued before the call that blocks.
 */
#include "measure/ui/dimensions.h"
#include "programfolder.h"
#include "shell/appearance.h"
#include "shell/formmain.h"
#include "shell/status.h"
#include "shell/statusbar.h"
#include "shell/widgetprompter.h"

#include <QAction>
#include <QApplication>
#include <QDBusVariant>
#include <QLibraryInfo>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Short name for the ratio under test; the pairs below show it gives 21 for black on white and 1
// for a colour on itself.
double contrast(const QColor &a, const QColor &b) { return appearance::contrastRatio(a, b); }

// Searches every QAction under the form and returns the first whose text matches exactly, or
// nullptr when no item has that text.
QAction *menuItem(const TForm1 &form, const QString &text)
{
    for (QAction *a : form.findChildren<QAction *>())
        if (a->text() == text)
            return a;
    return nullptr;
}

// Finds an open top-level window by object name, so a test can reach a dialog the main window
// created; nullptr if none is open.
QWidget *topLevel(const QString &objectName)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == objectName)
            return w;
    return nullptr;
}

} // namespace

TEST(Looks, TextsStayReadableOnEveryLook)
{
    // The measure itself, on known pairs.
    EXPECT_NEAR(contrast(Qt::black, Qt::white), 21.0, 1e-9);
    // A grey that lands just above 4.5, the bar the active pairs below must clear, so the measure
    // is checked near that threshold.
    EXPECT_NEAR(contrast(QColor(0x767676u), Qt::white), 4.54, 0.01);
    EXPECT_NEAR(contrast(QColor(0x336699u), QColor(0x336699u)), 1.0, 1e-9);

    struct Look
    {
        QString name;
        QPalette palette;
    };
    std::vector<Look> looks;
    for (const QString &skin : appearance::skinNames())
        looks.push_back({skin, appearance::skinPalette(skin)});
    // The Fusion style's standard palette stands in for a light system palette; the unique_ptr
    // deletes the created style once its palette is copied.
    const QPalette light = std::unique_ptr<QStyle>(QStyleFactory::create("Fusion"))->standardPalette();
    looks.push_back({"Windows, light desktop", appearance::systemPalette(false, light)});
    looks.push_back({"Windows, dark desktop", appearance::systemPalette(true, light)});
    // 19 looks: the 17 skins counted at the end of this test plus the two system looks.
    ASSERT_EQ(looks.size(), 19u);

    struct Pair
    {
        QPalette::ColorRole text, background;
    };
    // Active pairs must reach 4.5:1, including tooltip and selection text.
    const Pair active[] = {{QPalette::WindowText, QPalette::Window}, {QPalette::Text, QPalette::Base},
                           {QPalette::ButtonText, QPalette::Button}, {QPalette::HighlightedText, QPalette::Highlight},
                           {QPalette::ToolTipText, QPalette::ToolTipBase}};
    // Disabled text only needs 1.5:1, so dimmed text may fade but must not vanish into its
    // background.
    const Pair disabled[] = {{QPalette::WindowText, QPalette::Window}, {QPalette::Text, QPalette::Base},
                             {QPalette::ButtonText, QPalette::Button}};
    for (const Look &l : looks) {
        for (const Pair &p : active)
            EXPECT_GE(contrast(l.palette.color(QPalette::Active, p.text), l.palette.color(QPalette::Active, p.background)), 4.5)
                << l.name.toStdString() << " role " << p.text;
        for (const Pair &p : disabled) {
            const QColor dim = l.palette.color(QPalette::Disabled, p.text);
            EXPECT_GE(contrast(dim, l.palette.color(QPalette::Disabled, p.background)), 1.5) << l.name.toStdString() << " role " << p.text;
        }
        // Only these two looks may have a dark window and base, with dark meaning a lightness
        // below 128.
        const bool dark = l.name == "DarkGlass" || l.name == "Windows, dark desktop";
        EXPECT_EQ(l.palette.color(QPalette::Window).lightness() < 128, dark) << l.name.toStdString();
        EXPECT_EQ(l.palette.color(QPalette::Base).lightness() < 128, dark) << l.name.toStdString();
    }
    // A readable system palette is kept as it is, a dark one on a dark desktop too.
    const QPalette elegant = appearance::skinPalette("Elegant"), darkGlass = appearance::skinPalette("DarkGlass");
    // A system palette that already passes is returned equal to the one given, whether the desktop
    // is light or dark.
    EXPECT_EQ(appearance::systemPalette(false, elegant), elegant);
    EXPECT_EQ(appearance::systemPalette(true, darkGlass), darkGlass);
    // Each skin is a look of its own, and a name that is no skin gets the default's.
    QSet<QRgb> windows;
    for (const QString &skin : appearance::skinNames())
        windows.insert(appearance::skinPalette(skin).color(QPalette::Window).rgb());
    // 17 distinct window colours means no two skins share one.
    EXPECT_EQ(windows.size(), 17);
    EXPECT_EQ(appearance::skinPalette("Nonsense"), appearance::skinPalette("Elegant"));
}

// The portal answers 1 for dark and 0 or 2 otherwise; the answer may be wrapped in QDBusVariant up
// to twice, and anything that is not a number counts as light.
TEST(Looks, PortalAnswerGivesTheLook)
{
    struct Case
    {
        const char *what;
        QVariant answer;
        bool dark;
    };
    const Case cases[] = {
        {"no answer", QVariant(), false},
        {"no preference", QVariant(0u), false},
        {"prefers dark", QVariant(1u), true},
        {"prefers light", QVariant(2u), false},
        {"dark, wrapped twice as Read returns it", QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(1u)))), true},
        {"light, wrapped once", QVariant::fromValue(QDBusVariant(2u)), false},
        {"not a number", QVariant::fromValue(QDBusVariant(QStringLiteral("dark"))), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(appearance::prefersDark(c.answer), c.dark) << c.what;
}

// Each case stores a Skin value (or none), then checks which menu item ends up checked, which
// palette is applied, whether the look counts as skinned, and what is written back on close.
TEST_F(ProgramFolder, StoredLookNamesComeBackAsTheyWereApplied)
{
    struct Case
    {
        const char *stored; // nullptr: no Skin key
        const char *checked; // nullptr: no item checked
        const char *palette; // skin whose palette is applied; nullptr: the system look
        const char *written;
    };
    // A name with " (internal)" selects the skin of that name, "Windows" selects the system look
    // with no skin palette, and a missing key starts on Elegant but writes "Elegant (internal)".
    const Case cases[] = {
        {nullptr, "Elegant", "Elegant", "Elegant (internal)"},
        {"Topaz (internal)", "Topaz", "Topaz", "Topaz (internal)"},
        {"Windows", "Windows", nullptr, "Windows"},
        // Matches no item; the name is applied as given and written back unchanged.
        {"Lucky", nullptr, "Lucky", "Lucky"},
        {"Nonsense (internal)", nullptr, "Elegant", "Nonsense (internal)"},
    };
    for (const Case &c : cases) {
        // The FormMain section is added only when the case stores a Skin value.
        settings("[Config]\r\nLangId=Eng\r\n" + (c.stored ? "[FormMain]\r\nSkin=" + QByteArray(c.stored) + "\r\n" : QByteArray()));
        {
            // The form lives in its own block so it is closed and destroyed before the ini value
            // is read back.
            TForm1 form;
            QStringList checked;
            for (QAction *a : form.findChildren<QAction *>())
                if (a->isCheckable() && a->actionGroup() && a->isChecked())
                    checked << a->text();
            EXPECT_EQ(checked, c.checked ? QStringList{c.checked} : QStringList()) << (c.stored ? c.stored : "(none)");
            const QPalette expected = c.palette ? appearance::skinPalette(c.palette) : QApplication::palette();
            EXPECT_EQ(QApplication::palette().color(QPalette::Window), expected.color(QPalette::Window));
            EXPECT_EQ(form.look()->skinned(), c.palette != nullptr);
            form.close();
        }
        EXPECT_EQ(iniValue("FormMain", "Skin"), c.written) << (c.stored ? c.stored : "(none)");
    }
}

// Switching skins must recolour the history text field and the idle status lamp, while a lit lamp
// keeps its own colour.
TEST_F(ProgramFolder, DarkGlassRecoloursTheHistoryFieldAndTheIdleLampAtOnce)
{
    settings("[Config]\r\nLangId=Eng\r\n");
    TForm1 form;
    form.createHistoryWindow();
    auto *field = form.history()->findChild<QPlainTextEdit *>();
    ASSERT_NE(field, nullptr);
    // An invalid QColor is the idle lamp, which follows the look's Button colour.
    form.statusBar1()->setLamp(QColor()); // idle, as the link and the download leave it
    const QPalette elegant = appearance::skinPalette("Elegant");
    const QPalette darkGlass = appearance::skinPalette("DarkGlass");
    // The window's first look reaches every widget with the first turn of the event loop
    // (construction no longer turns it while it waits for the port listing).
    ASSERT_TRUE(waitFor([&] { return form.statusBar1()->lamp() == elegant.color(QPalette::Button); }));
    EXPECT_EQ(field->palette().color(QPalette::Base), elegant.color(QPalette::Base));
    EXPECT_EQ(form.statusBar1()->lamp(), elegant.color(QPalette::Button));

    // The skin is switched through its menu item, as a user would.
    QAction *item = menuItem(form, "DarkGlass");
    ASSERT_NE(item, nullptr);
    item->trigger();
    // Qt hands a new palette on to the widgets with the next turn of the event loop.
    ASSERT_TRUE(waitFor([&] { return field->palette().color(QPalette::Base) == darkGlass.color(QPalette::Base); }));
    EXPECT_EQ(field->palette().color(QPalette::Text), darkGlass.color(QPalette::Text));
    EXPECT_EQ(form.statusBar1()->lamp(), darkGlass.color(QPalette::Button));
    EXPECT_EQ(form.statusBar1()->generalText(), "Skin selected: \"DarkGlass\"");
    // The lines between the status bar's panels stay visible on the dark window colour.
    const QImage bar = form.statusBar1()->grab().toImage();
    // The pixel at the first panel's right edge, halfway down, is the line drawn between panels.
    const QColor panelLine = bar.pixelColor(form.statusBar1()->panelWidth(0), bar.height() / 2);
    EXPECT_GE(contrast(panelLine, darkGlass.color(QPalette::Window)), 1.5) << panelLine.name().toStdString();

    form.statusBar1()->setLamp(Qt::green); // a lit lamp keeps its signal colour on any look
    menuItem(form, "Elegant")->trigger();
    ASSERT_TRUE(waitFor([&] { return field->palette().color(QPalette::Base) == elegant.color(QPalette::Base); }));
    EXPECT_EQ(form.statusBar1()->lamp(), QColor(Qt::green));
}

// Starts with Border=0, turns the border on and off with the menu item, and expects the toggle to
// reach windows opened both before and after it; after two toggles the stored value is "0" again.
TEST_F(ProgramFolder, BorderReachesOpenWindowsWhenToggledAndWindowsOpenedLater)
{
    settings("[Config]\r\nLangId=Eng\r\n[FormMain]\r\nBorder=0\r\n");
    TForm1 form;
    form.show();
    form.action("itmDimensionsTune")->trigger();
    QWidget *units = topLevel("frmDimensions");
    ASSERT_NE(units, nullptr);
    EXPECT_FALSE(appearance::hasBorder(units));
    EXPECT_FALSE(appearance::hasBorder(&form));

    QAction *border = form.findChild<QAction *>("itmExtraBorder");
    border->trigger();
    EXPECT_TRUE(appearance::hasBorder(units));
    EXPECT_TRUE(appearance::hasBorder(&form));
    // The strips lie along the edges in the frame colour of the look.
    QWidget *strip = units->findChild<QWidget *>("extraBorderStrip");
    ASSERT_NE(strip, nullptr);
    // The top strip spans the window's full width and is kBorderWidth high at the origin.
    EXPECT_EQ(strip->geometry(), QRect(0, 0, units->width(), appearance::kBorderWidth));
    EXPECT_EQ(strip->palette().color(strip->backgroundRole()), QApplication::palette().color(QPalette::Dark));
    // The main window's contents move inside the border.
    EXPECT_GE(form.centralWidget()->geometry().left(), appearance::kBorderWidth);

    form.action("itmAliasEdit")->trigger();
    QWidget *names = topLevel("frmAliasEdit");
    ASSERT_NE(names, nullptr);
    EXPECT_TRUE(appearance::hasBorder(names));

    border->trigger();
    EXPECT_FALSE(appearance::hasBorder(units));
    EXPECT_FALSE(appearance::hasBorder(names));
    // With the border off, the central widget goes back to the left edge.
    EXPECT_EQ(form.centralWidget()->geometry().left(), 0);
    units->close();
    names->close();
    form.close();
    EXPECT_EQ(iniValue("FormMain", "Border"), "0");
}

TEST_F(ProgramFolder, LanguageSubmenuCarriesTheFlagOfTheLanguage)
{
    settings("[Config]\r\nLangId=Eng\r\n");
    TForm1 form;
    auto *menu = form.findChild<QMenu *>("mnuLanguage");
    ASSERT_NE(menu, nullptr);
    // Takes fractional coordinates, so 0.5, 0.5 is the centre of the 48 by 32 rendering, scaled by
    // width and height less one.
    const auto pixel = [&](double x, double y) {
        const QImage img = menu->icon().pixmap(QSize(48, 32)).toImage();
        return QColor(img.pixel(int(x * (img.width() - 1)), int(y * (img.height() - 1))));
    };
    // Colours count as near when each channel differs by less than 40, which allows for smoothing
    // when the icon is scaled.
    const auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 && std::abs(a.blue() - b.blue()) < 40;
    };
    ASSERT_FALSE(menu->icon().isNull());
    EXPECT_TRUE(near(pixel(0.5, 0.5), QColor(0xC8102Eu))); // the red cross
    EXPECT_TRUE(near(pixel(0.3, 0.04), QColor(0x012169u))); // a blue field

    // After switching to Russian, the flag is sampled at three heights down its middle column.
    form.ALangRusExecute();
    EXPECT_TRUE(near(pixel(0.5, 0.15), Qt::white));
    EXPECT_TRUE(near(pixel(0.5, 0.5), QColor(0x0039A6u)));
    EXPECT_TRUE(near(pixel(0.5, 0.85), QColor(0xD52B1Eu)));
}

TEST_F(ProgramFolder, StandardButtonsOfBoxesSpeakTheChosenLanguage)
{
    // Qt's own translation file is needed for the standard buttons, so the test is skipped where
    // it is missing.
    if (!QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + "/qtbase_ru.qm"))
        GTEST_SKIP() << "Qt's Russian translation is not installed";
    settings("[Config]\r\nLangId=Eng\r\n");
    TForm1 form;
    WidgetPrompter boxes(&form);
    // Reads the Retry button of the box the prompter shows, then answers Cancel.
    const auto retryText = [&] {
        QString text;
        // The zero-delay timer fires inside the box's modal loop, once the box is the active modal
        // widget.
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            text = box->button(QMessageBox::Retry)->text().remove('&');
            box->button(QMessageBox::Cancel)->click();
        });
        // The box blocks until the timer clicks Cancel, so Cancel must be the answer.
        EXPECT_EQ(boxes.ask(Prompter::Question, "?", Prompter::Retry | Prompter::Cancel, Prompter::Retry), Prompter::Cancel);
        return text;
    };
    EXPECT_EQ(retryText(), "Retry");
    form.ALangRusExecute();
    const QString russian = retryText();
    EXPECT_FALSE(russian.isEmpty());
    EXPECT_NE(russian, "Retry");
    // Checks for at least one character from the Cyrillic Unicode block.
    EXPECT_TRUE(russian.contains(QRegularExpression("[\\x{0400}-\\x{04FF}]"))) << russian.toStdString();
    form.ALangEngExecute();
    EXPECT_EQ(retryText(), "Retry");
}

// A box belongs to the window the user works in, not to the main window: owned by the main
// window it lifted the main window over the graph or settings window it was asked from.
TEST(WidgetPrompterOwner, BoxesBelongToTheActiveWindow)
{
    // The main window is never shown, so it is the owner only while no other window is active.
    QWidget main;
    main.setObjectName("main");
    WidgetPrompter boxes(&main);
    // Nothing active: the main window.
    EXPECT_EQ(boxes.owner(), &main);

    QWidget work;
    work.setObjectName("work");
    work.show();
    work.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&work));
    QWidget *ownerOfTheBox = nullptr;
    // Queued before message() blocks, this runs inside the box's loop and records the box's
    // parent.
    QTimer::singleShot(0, [&] {
        if (QWidget *box = QApplication::activeModalWidget()) {
            ownerOfTheBox = box->parentWidget();
            box->close();
        }
    });
    boxes.message("Text not found");
    EXPECT_EQ(ownerOfTheBox, &work);

    // A box asked from inside a modal box belongs to that box.
    bool innerSeen = false, innerOwnedByOuter = false;
    // The outer timer runs inside the outer box and queues a second timer before asking the inner
    // box; that timer then runs inside the inner box, checks its parent and closes both boxes,
    // innermost first.
    QTimer::singleShot(0, [&] {
        QWidget *outer = QApplication::activeModalWidget();
        if (!outer)
            return;
        QTimer::singleShot(0, [&, outer] {
            if (QWidget *box = QApplication::activeModalWidget(); box && box != outer) {
                innerSeen = true;
                innerOwnedByOuter = box->parentWidget() == outer;
                box->close();
            }
            outer->close();
        });
        boxes.message("inner");
    });
    boxes.message("outer");
    EXPECT_TRUE(innerSeen);
    EXPECT_TRUE(innerOwnedByOuter);
}

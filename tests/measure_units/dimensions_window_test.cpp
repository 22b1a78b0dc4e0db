// The units window driven by mouse clicks, as the user works it.
#include "measure/sensortypes.h"
#include "measure/ui/dimensions.h"
#include "base/placement.h"
#include "windowfixture.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTest>

namespace {
// Fixture for the single units window; radio buttons and the close button are found by object
// name.
class DimensionsWindow : public WindowFixture
{
protected:
    TfrmDimensions *openWindow()
    {
        TfrmDimensions::open(nullptr);
        TfrmDimensions *w = TfrmDimensions::instance();
        if (w) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
        }
        return w;
    }
    static QRadioButton *radio(QWidget *w, const char *name)
    {
        return w->findChild<QRadioButton *>(QString::fromLatin1(name));
    }
    // Sorted, so the comparison does not depend on the order of the children.
    static QStringList checkedRadios(QWidget *w)
    {
        QStringList names;
        for (QRadioButton *rb : w->findChildren<QRadioButton *>())
            if (rb->isChecked())
                names << rb->objectName();
        names.sort();
        return names;
    }
    // Clicks the close button, then flushes deletions so the window is gone before the test
    // checks.
    void closeWindow(QWidget *w)
    {
        QTest::mouseClick(w->findChild<QPushButton *>(QStringLiteral("btnClose")), Qt::LeftButton);
        flushDeletes();
    }
};
} // namespace

TEST_F(DimensionsWindow, OpensOnTheStoredUnitsAndChangesNothing)
{
    const QByteArray file = "[Dimensions]\r\nTemperature=F\r\nAirPressure=Torr\r\nLength=Inch\r\nInclination=Minutes\r\n";
    dir.write(QStringLiteral("Config/Dimensions.ini"), file);
    // The units in use differ from the file in every group, so the window must show the file's
    // choices, not the current ones.
    UnitsGuard::set(units::Celsius, units::Millimetre, units::Degrees, units::MmHg);

    TfrmDimensions *w = openWindow();
    ASSERT_NE(w, nullptr);
    // Fahrenheit, inches and minutes come from the file.
    EXPECT_EQ(checkedRadios(w), QStringList({"rbFahrenheit", "rbInch", "rbMinutes", "rbPascal"}));
    EXPECT_EQ(w->windowTitle(), QLatin1String("Units of Measurement"));
    EXPECT_EQ(statusTexts, QStringList{QStringLiteral("Editing Units of Measurement")});

    // The file and the units in use stay as they were until the user clicks.
    EXPECT_EQ(dir.read(QStringLiteral("Config/Dimensions.ini")), file);
    EXPECT_EQ(units::current(units::Temperature), units::Celsius);
    EXPECT_FALSE(table->test());

    // A second open brings the same window forward and posts nothing.
    TfrmDimensions::open(nullptr);
    EXPECT_EQ(TfrmDimensions::instance(), w);
    EXPECT_EQ(statusTexts.size(), 1);
    // Counts top-level windows of this type to prove the second open made no new one.
    int windows = 0;
    for (QWidget *top : QApplication::topLevelWidgets())
        windows += qobject_cast<TfrmDimensions *>(top) != nullptr;
    EXPECT_EQ(windows, 1);
}

TEST_F(DimensionsWindow, MissingFileShowsTheDefaults)
{
    TfrmDimensions *w = openWindow();
    ASSERT_NE(w, nullptr);
    // With no file each group shows its default: Celsius, degrees, millimetres and mm Hg.
    EXPECT_EQ(checkedRadios(w), QStringList({"rbCelsius", "rbDegrees", "rbMillimetre", "rbMmHg"}));
    closeWindow(w);
    // Closing without a click does not create the file.
    EXPECT_FALSE(QFileInfo::exists(paths::dimensionsIni()));
}

TEST_F(DimensionsWindow, ClickStoresTheUnitAndRefreshesEveryWindow)
{
    TfrmDimensions *w = openWindow();
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(radio(w, "rbMillibar"), Qt::LeftButton);

    // One click both stores the unit's text in the file and switches the unit in use, then asks
    // for a full refill and notifies both table and graph.
    EXPECT_EQ(IniFile(paths::dimensionsIni()).readString("Dimensions", "AirPressure"), QLatin1String("mbar"));
    EXPECT_EQ(units::current(units::Pressure), units::Millibar);
    EXPECT_TRUE(units::takeFullRefillRequest());
    EXPECT_TRUE(table->test());
    EXPECT_TRUE(graph->test());
    // 101325 Pa is 1013,25 mbar.
    EXPECT_EQ(measure::GaugeValueToStr(130, 101325.0f), QLatin1String("1013,25"));
    EXPECT_EQ(measure::GetGaugeDimension(130), QLatin1String("mbar"));

    QTest::mouseClick(radio(w, "rbFahrenheit"), Qt::LeftButton);
    EXPECT_EQ(IniFile(paths::dimensionsIni()).readString("Dimensions", "Temperature"), QLatin1String("F"));
    // 23.45 °C shown in Fahrenheit: 23.45 × 1.8 + 32 = 74.21.
    EXPECT_EQ(measure::GaugeValueToStr(0, 23.45f), QLatin1String("74,21"));
    EXPECT_TRUE(table->test());

    closeWindow(w);
    EXPECT_EQ(TfrmDimensions::instance(), nullptr);

    // Reopening shows what was picked; a restart reading the file gets the same units.
    w = openWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(radio(w, "rbMillibar")->isChecked());
    EXPECT_TRUE(radio(w, "rbFahrenheit")->isChecked());
    // Resetting the units before load shows that the file alone brings back millibar and
    // Fahrenheit.
    UnitsGuard::set(units::Celsius, units::Millimetre, units::Degrees, units::MmHg);
    units::load(IniFile(paths::dimensionsIni()));
    EXPECT_EQ(units::current(units::Pressure), units::Millibar);
    EXPECT_EQ(units::current(units::Temperature), units::Fahrenheit);
}

TEST_F(DimensionsWindow, RememberedPositionIsPulledOntoTheScreen)
{
    // The probe window gives the size used to work out each expected position.
    const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
    TfrmDimensions *probe = openWindow();
    ASSERT_NE(probe, nullptr);
    const QSize size = probe->size();
    closeWindow(probe);
    // Missing keys place the window in the middle of the available area.
    const QPoint centred((screen.width() - size.width()) / 2, (screen.height() - size.height()) / 2);

    const struct
    {
        const char *left, *top; // nullptr: key missing
        QPoint expected;
    } cases[] = {
        {nullptr, nullptr, centred},
        {"5000", "10", {screen.width() - size.width(), 10}},
        {"-40", "-3", {0, 0}},
        {"12", "5000", {12, screen.height() - size.height() - 25}},
        {"abc", "7", {centred.x(), 7}},
    };
    // Left 5000 stops at the right edge, negatives go to 0, Top 5000 stops 25 pixels above the
    // bottom edge, and an unreadable Left centres only x.
    for (const auto &c : cases) {
        QByteArray ini = "[Dimensions]\r\n";
        if (c.left)
            ini += QByteArray("Left=") + c.left + "\r\nTop=" + c.top + "\r\n";
        // Each case rewrites the main settings so its keys are the only ones read.
        writeMain(ini);
        TfrmDimensions *w = openWindow();
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->pos(), c.expected) << (c.left ? c.left : "-") << " " << (c.top ? c.top : "-");
        closeWindow(w);
        // Closing stores where the window was.
        EXPECT_EQ(mainValue("Dimensions", "Left"), QString::number(c.expected.x()));
        EXPECT_EQ(mainValue("Dimensions", "Top"), QString::number(c.expected.y()));
    }
}

TEST(ClampToScreen, EdgesOfTheScreen)
{
    // Here the farthest position is 1920 − 300 = 1620 across and 1080 − 200 = 880 down.
    const QSize window(300, 200), screen(1920, 1080);
    const struct
    {
        QPoint in, out;
    } cases[] = {
        {{5000, 10}, {1620, 10}},
        {{1620, 880}, {1620, 880}},  // exactly at the edges stays
        {{10, 881}, {10, 855}},      // past the bottom: 25 pixels above the edge
        {{-5, -5}, {0, 0}},
        {{100, 100}, {100, 100}},
    };
    // y = 881 passes 880, so it becomes 880 − 25 = 855, while y = 880 is kept: the 25-pixel lift
    // applies only past the edge.
    for (const auto &c : cases)
        EXPECT_EQ(clampToScreen(c.in, window, screen), c.out) << c.in.x() << "," << c.in.y();
    // A window larger than the screen ends at 0, not off the top-left.
    EXPECT_EQ(clampToScreen({50, 50}, QSize(2000, 1200), screen), QPoint(0, 0));
}

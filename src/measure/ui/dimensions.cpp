/*
 * Builds the units window, with one group box per unit group and one radio button per unit from
 * kUnits, laid out by hand. The window checks the units stored in the dimensions file and restores
 * its saved position from the main file. A click on a button goes to pick, which writes the unit's
 * word to the dimensions file, makes it current and requests a refresh of the value displays.
 * Closing the window saves its position. The single instance is held in s_window and is opened
 * through open.
 */
#include "dimensions.h"
#include "singlewindow.h"

#include "measure/units.h"
#include "measure/measurekeys.h"
#include "base/failuretexts.h"
#include "base/generalstatus.h"
#include "base/inifile.h"
#include "base/lang.h"
#include "base/paths.h"
#include "base/placement.h"
#include "base/prompter.h"
#include "base/programsettings.h"
#include "base/refreshsignals.h"

#include <QCloseEvent>
#include <QDir>
#include <QGroupBox>
#include <QGuiApplication>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>

namespace {

// Holds the open window through a QPointer, which clears itself when the window is deleted on
// close, so the next open builds a new one.
SingleWindow<TfrmDimensions> s_window;

const QString kSection = QStringLiteral("Dimensions");

struct UnitText
{
    units::Group group;
    int unit;
    const char *name; // object name, for tests and style sheets
    TextPair text;
};

// Top to bottom within each box.
const UnitText kUnits[] = {
    {units::Temperature, units::Celsius, "rbCelsius", {"Градусы Цельсия (°C)", "Celsius Degrees (°C)"}},
    {units::Temperature, units::Fahrenheit, "rbFahrenheit", {"Градусы Фаренгейта (°Ф)", "Fahrenheit Degrees (°F)"}},
    {units::Length, units::Millimetre, "rbMillimetre", {"Миллиметры", "Millimeters"}},
    {units::Length, units::Inch, "rbInch", {"Дюймы", "Inches"}},
    {units::Pressure, units::Pascal, "rbPascal", {"Паскали (Па)", "Pascals (Pa)"}},
    {units::Pressure, units::Hectopascal, "rbHectopascal", {"Гектопаскали (гПа)", "Hectopascals (hPa)"}},
    {units::Pressure, units::Millibar, "rbMillibar", {"Миллибары (мбар)", "Millibars (mbar)"}},
    {units::Pressure, units::Kilopascal, "rbKilopascal", {"Килопаскали (кПа)", "Kilopascals (kPa)"}},
    {units::Pressure, units::MmHg, "rbMmHg", {"Миллиметры рт. ст.", "Millimeters of Mercury"}},
    {units::Inclination, units::Degrees, "rbDegrees", {"Градусы", "Degrees"}},
    {units::Inclination, units::ArcMinutes, "rbMinutes", {"Минуты", "Minutes"}},
    {units::Inclination, units::DegMinSec, "rbDegMinSec", {"Градусы-минуты-секунды", "Degrees-Minutes-Seconds"}},
};

QSize screenSize()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    // Without a primary screen, the position is defaulted and clamped against a 1024×768 area.
    return screen ? screen->availableGeometry().size() : QSize(1024, 768);
}

} // namespace

void TfrmDimensions::open(QWidget *mainWindow)
{
    try {
        // Any exception from building the window is reported under the failure text of the menu
        // command instead of escaping into the event loop.
        s_window.open([&] { return new TfrmDimensions(mainWindow); });
    } catch (...) {
        reportException(failureText("Form1::itmDimensionsTuneClick"));
    }
}

TfrmDimensions *TfrmDimensions::instance() { return s_window.get(); }

TfrmDimensions::TfrmDimensions(QWidget *mainWindow) : QWidget(mainWindow, Qt::Dialog)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("frmDimensions"));
    FormCreate();
    status::general(tr2("Редактирование единиц измерений", "Editing Units of Measurement"));
}

void TfrmDimensions::FormCreate()
{
    try {
        setWindowTitle(tr2("Единицы измерений", "Units of Measurement"));
        buildLayout();

        const QSize screen = screenSize();
        const IniFile main(paths::mainIni());
        // The default centres the window. For example, a 1024-pixel-wide screen and a
        // 400-pixel-wide window give 312. The saved position is then clamped so that it fits the
        // current screen.
        const int left = main.readInteger(kSection, settings::window::Left.name(), (screen.width() - width()) / 2);
        const int top = main.readInteger(kSection, settings::window::Top.name(), (screen.height() - height()) / 2);
        move(clampToScreen({left, top}, size(), screen));

        // Show what the file says, by the same rules as start-up, without changing any setting.
        const IniFile dims(paths::dimensionsIni());
        for (const Choice &c : m_choices)
            c.button->setChecked(units::storedUnit(dims, units::Group(c.group)) == c.unit);
    } catch (...) {
        reportException(failureText("frmDimensions::FormCreate"));
    }
}

void TfrmDimensions::buildLayout()
{
    const auto box = [this](const char *name, const char *ru, const char *en, units::Group group) {
        auto *b = new QGroupBox(tr2(ru, en), this);
        b->setObjectName(QString::fromLatin1(name));
        auto *layout = new QVBoxLayout(b);
        for (const UnitText &u : kUnits) {
            if (u.group != group)
                continue;
            auto *rb = new QRadioButton(u.text.text(), b);
            rb->setObjectName(QString::fromLatin1(u.name));
            layout->addWidget(rb);
            m_choices.push_back({u.group, u.unit, rb});
            // The clicked signal, unlike toggled, fires only on user clicks, so the checks set in
            // FormCreate do not call pick.
            connect(rb, &QRadioButton::clicked, this, [this, g = u.group, unit = u.unit] { pick(g, unit); });
        }
        b->adjustSize();
        return b;
    };
    QGroupBox *temperature = box("gbTemperature", "Температура", "Temperature", units::Temperature);
    QGroupBox *length = box("gbLength", "Длина", "Length", units::Length);
    QGroupBox *pressure = box("gbAirPressure", "Атмосферное давление", "Air Pressure", units::Pressure);
    QGroupBox *inclination = box("gbInclination", "Угол наклона", "Inclination", units::Inclination);
    auto *close = new QPushButton(tr2("Закрыть", "Close"), this);
    close->setObjectName(QStringLiteral("btnClose"));
    close->adjustSize();
    connect(close, &QPushButton::clicked, this, &QWidget::close);

    constexpr int m = 8;
    // The boxes form two columns and two rows; each column is as wide as its wider box. For
    // example, with widths of 200 and 240 in the first column, col1 is 240 and the second column
    // starts at 8 + 240 + 8 = 256.
    const int col1 = std::max(temperature->width(), pressure->width());
    const int col2 = std::max(length->width(), inclination->width());
    const int row1 = std::max(temperature->height(), length->height());
    const int x2 = m + col1 + m;
    const int y2 = m + row1 + m;
    temperature->setGeometry(m, m, col1, row1);
    length->setGeometry(x2, m, col2, row1);
    pressure->setGeometry(m, y2, col1, pressure->height());
    // The inclination box takes what the pressure box leaves beside it above the button.
    const int inclinationHeight = std::max(inclination->height(), pressure->height() - m - close->height());
    inclination->setGeometry(x2, y2, col2, inclinationHeight);
    close->move(x2 + col2 - close->width(), y2 + inclinationHeight + m);

    // The width is m + x2 + col2, which leaves a margin of m on the right equal to the left one;
    // the height adds 10 pixels below the button.
    setFixedSize(temperature->x() + length->x() + length->width(), close->y() + close->height() + 10);
}

void TfrmDimensions::pick(int group, int unit)
{
    try {
        const auto g = units::Group(group);
        // The configuration folder is created first so that the dimensions file can be written
        // even on first use.
        QDir().mkpath(paths::configFolder());
        IniFile dims(paths::dimensionsIni());
        const bool stored = dims.writeString(QLatin1String(settings::units::Section), units::storedKey(g), units::storedWord(g, unit));
        // The user sees the new unit checked, so the program uses it even when the disk refused.
        units::setCurrent(g, unit);
        units::requestFullRefill();
        raiseTableRefresh();
        SetRefreshEvents();
        // The failure is thrown only after the unit has been applied and the refreshes requested,
        // so a failed write is still reported while the display already uses the new unit.
        if (!stored)
            throw std::runtime_error("Dimensions.ini not written");
    } catch (...) {
        reportException(failureText("frmDimensions::RadioButtonClick"));
    }
}

void TfrmDimensions::closeEvent(QCloseEvent *event)
{
    try {
        IniFile main(paths::mainIni());
        main.writeString(kSection, settings::window::Left.name(), QString::number(x()));
        main.writeString(kSection, settings::window::Top.name(), QString::number(y()));
    } catch (...) {
        reportException(failureText("frmDimensions::FormClose"));
    }
    // The close is accepted even when saving the position failed, so the window always closes.
    event->accept();
}

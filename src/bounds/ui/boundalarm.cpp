/*
 * Builds and drives the bounds window. A list of adapters sits on the left, and for the chosen
 * adapter there are eight rows: a label, a read-only type field, and a minimum and maximum column,
 * each a check box and an edit. BoundAlarmRead loads each bound's stored value and switch from the
 * alarm ini, with sensor names from the alias ini as tooltips. showFields converts the values for
 * display by the type that typeOf finds in the shown table, and BoundAlarmWrite stores them back.
 * Each Field records whether its edit or box was touched, so an untouched bound is written back
 * exactly as read. A 500 ms timer re-shows the fields when the display units change.
 */
#include "boundalarm.h"

#include "bounds/boundset.h"
#include "bounds/boundtext.h"
#include "colours.h"

#include "archive/procfile.h"
#include "base/failuretexts.h"
#include "base/generalstatus.h"
#include "base/guarded.h"
#include "base/inifile.h"
#include "base/lang.h"
#include "base/numfmt.h"
#include "base/paths.h"
#include "base/programsettings.h"
#include "measure/measurekeys.h"
#include "measure/units.h"
#include "measure/ui/singlewindow.h"

#include <QCheckBox>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <stdexcept>

namespace {

// Holds the single open window; instance() returns it.
SingleWindow<TfrmBoundAlarm> s_window;

// Indexed by Side: Min (0) picks the minimum section, Max (1) the maximum one.
const char *const kSides[2] = {bounds::kMinSection, bounds::kMaxSection};
// A unit picked in the units window while this one is open shows within this time.
constexpr int kUnitsPollMs = 500;

// Layout of the fixed-size window.
constexpr int kMargin = 8;
constexpr int kListWidth = 100;
constexpr int kRowTop = 34;
constexpr int kRowStep = 28;
constexpr int kRowHeight = 22;
constexpr int kLabelLeft = 116, kLabelGap = 6;
constexpr int kTypeWidth = 250;
constexpr int kColumnGap = 10, kBoxWidth = 20, kEditWidth = 100;
const TextPair kSensorLabel{"Датчик №", "Gauge №"};
// 34 + 8 × 28 + 8 = 266 pixels: eight rows below the headings and a bottom margin.
constexpr int kHeight = kRowTop + 8 * kRowStep + kMargin;

// Puts the tens digit in the high nibble and the units digit in the low one, e.g. 23 becomes 0x23
// (35); typeOf compares this with the table entries' codes.
uint8_t adapterCode(int n) { return uint8_t((n / 10) << 4 | n % 10); }

// The first slot is a fixed 0. The other four are the current units of temperature, length,
// inclination and pressure, and followUnits compares the whole array to notice any change.
std::array<int, 5> currentUnits()
{
    return {0, units::current(units::Temperature), units::current(units::Length), units::current(units::Inclination),
            units::current(units::Pressure)};
}

} // namespace

void TfrmBoundAlarm::open(QWidget *mainWindow, TableSource shownTable)
{
    guarded(failureText("Form1::itmBoundAlarmTuneClick"), [&] {
        if (s_window.open([&] { return new TfrmBoundAlarm(mainWindow, std::move(shownTable)); }))
            status::general(tr2("Настройка границ и сигнализации", "Bounds and Alarm settings"));
    });
}

TfrmBoundAlarm *TfrmBoundAlarm::instance() { return s_window.get(); }

TfrmBoundAlarm::TfrmBoundAlarm(QWidget *mainWindow, TableSource shownTable)
    : AdapterPageWindow(mainWindow, {"frmBoundAlarm", "BoundAlarm", "frmBoundAlarm::FormClose", true, true, false, true}),
      m_shownTable(std::move(shownTable))
{
    FormCreate();
}

void TfrmBoundAlarm::FormCreate()
{
    guarded(failureText("frmBoundAlarm::FormCreate"), [&] {
        m_list = new QListWidget(this);
        m_list->setObjectName(QStringLiteral("ListBox1"));
        // Height 266 − 24 − 28 = 214, so the list ends at y 222, and the Close button below it
        // spans 230 to 258, leaving the bottom margin.
        m_list->setGeometry(kMargin, kMargin, kListWidth, kHeight - 3 * kMargin - 28);
        for (int i = 0; i < 3; ++i)
            m_headings[i] = new QLabel(this);
        for (int k = 0; k < 8; ++k) {
            m_labels[size_t(k)] = new QLabel(this);
            auto *type = new QLineEdit(this);
            type->setObjectName(QStringLiteral("EditType%1").arg(k + 1));
            type->setReadOnly(true);
            m_types[size_t(k)] = type;
            for (int side = Min; side <= Max; ++side) {
                Field &f = m_fields[size_t(k)][size_t(side)];
                const QString name = (side == Min ? QStringLiteral("Min") : QStringLiteral("Max")) + QString::number(k + 1);
                f.box = new QCheckBox(this);
                f.box->setObjectName(QStringLiteral("cb") + name);
                f.edit = new QLineEdit(this);
                f.edit->setObjectName(QStringLiteral("Edit") + name);
                f.edit->installEventFilter(this);
                // textChanged fires for setText as well as typing, so EditChange also runs while
                // fields are filled; m_loading tells the two apart.
                connect(f.edit, &QLineEdit::textChanged, this, [this, k, side] { EditChange(k, side); });
                // textEdited fires only for the user's typing. The text is turned at once into its
                // stored form for the sensor's type, so a later unit change can re-show it in the
                // new unit.
                connect(f.edit, &QLineEdit::textEdited, this, [this, k, side](const QString &text) {
                    Field &g = m_fields[size_t(k)][size_t(side)];
                    g.editTouched = true;
                    g.typed = bounds::storedBound(text, typeOf(k));
                });
                // clicked comes only from the user, never from setChecked, so only real clicks
                // mark the box as touched.
                connect(f.box, &QCheckBox::clicked, this, [this, k, side] {
                    m_fields[size_t(k)][size_t(side)].boxTouched = true;
                    m_modified = true;
                });
            }
        }
        m_close = new QPushButton(this);
        m_close->setObjectName(QStringLiteral("BtnClose"));
        m_close->setGeometry(kMargin, kHeight - kMargin - 28, kListWidth, 28);
        connect(m_close, &QPushButton::clicked, this, &QWidget::close);
        setTexts();
        layOutBounds();
        closeOnEnter();

        // Centred on the whole screen where no place is stored.
        const QScreen *screen = QGuiApplication::primaryScreen();
        // Falls back to 1024×768 when there is no primary screen.
        restorePlace(screen ? screen->size() : QSize(1024, 768));
        m_page = storedPage(settings::window::Adapter.nameText, bounds::kAdapters);
        // Adapter pages count from 1 and list rows from 0.
        m_list->setCurrentRow(m_page - 1);
        // The page is read before currentRowChanged is connected, so setting the starting row
        // above does not call ListBox1Click.
        BoundAlarmRead();
        connect(m_list, &QListWidget::currentRowChanged, this, &TfrmBoundAlarm::ListBox1Click);

        m_units = currentUnits();
        m_unitsTimer = new QTimer(this);
        m_unitsTimer->setInterval(kUnitsPollMs);
        connect(m_unitsTimer, &QTimer::timeout, this, &TfrmBoundAlarm::followUnits);
        m_unitsTimer->start();
    });
}

void TfrmBoundAlarm::layOutBounds()
{
    // The sensor labels are as wide as the longest of them in either language, so the type
    // fields stand in one place whatever the language (the labels' margins come on top).
    const QFontMetrics fm = m_labels[0]->fontMetrics();
    int labelWidth = 0;
    for (const char *text : {kSensorLabel.ru, kSensorLabel.en})
        labelWidth = std::max(labelWidth, fm.horizontalAdvance(QString::fromUtf8(text) + QStringLiteral("8")));
    // Adds the label's own padding, which is its size hint minus the advance of its bare text.
    labelWidth += m_labels[0]->sizeHint().width() - fm.horizontalAdvance(m_labels[0]->text());
    const int typeLeft = kLabelLeft + labelWidth + kLabelGap;
    const int boundsLeft = typeLeft + kTypeWidth + 12;
    m_headings[0]->setGeometry(kLabelLeft, kMargin, typeLeft + kTypeWidth - kLabelLeft, 20);
    for (int k = 0; k < 8; ++k) {
        const int y = kRowTop + k * kRowStep;
        m_labels[size_t(k)]->setGeometry(kLabelLeft, y, labelWidth, kRowHeight);
        m_types[size_t(k)]->setGeometry(typeLeft, y, kTypeWidth, kRowHeight);
    }
    // The two bound columns are as wide as their headings in the window's language.
    const int column = std::max({kBoxWidth + 2 + kEditWidth, m_headings[Min + 1]->sizeHint().width(),
                                 m_headings[Max + 1]->sizeHint().width()});
    for (int side = Min; side <= Max; ++side) {
        const int left = boundsLeft + side * (column + kColumnGap);
        m_headings[side + 1]->setGeometry(left, kMargin, column, 20);
        for (int k = 0; k < 8; ++k) {
            const int y = kRowTop + k * kRowStep;
            const Field &f = m_fields[size_t(k)][size_t(side)];
            f.box->setGeometry(left, y, kBoxWidth, kRowHeight);
            f.edit->setGeometry(left + kBoxWidth + 2, y, kEditWidth, kRowHeight);
        }
    }
    // The width ends after the two columns, the gap between them and the right margin. Since it
    // depends on the headings, layOutBounds must run after setTexts.
    setFixedSize(boundsLeft + 2 * column + kColumnGap + kMargin, kHeight);
}

void TfrmBoundAlarm::setTexts()
{
    setWindowTitle(tr2("Настройка границ и предупреждений", "Setting Boundaries and Alarm"));
    addAdapters(m_list, bounds::kAdapters);
    m_headings[0]->setText(tr2("Тип датчика, диапазон значений", "Sensor type, range of values"));
    m_headings[1]->setText(tr2("Минимальное значение", "Minimum value"));
    m_headings[2]->setText(tr2("Максимальное значение", "Maximum value"));
    for (int k = 0; k < 8; ++k)
        m_labels[size_t(k)]->setText(kSensorLabel.text() + QString::number(k + 1));
    m_close->setText(tr2("Закрыть", "Close"));
}

uint8_t TfrmBoundAlarm::typeOf(int sensor) const
{
    // With no table source, or no table, every sensor reads as kNoSensor.
    const archive::AdapterTable *table = m_shownTable ? m_shownTable() : nullptr;
    if (!table)
        return archive::kNoSensor;
    const uint8_t code = adapterCode(m_page);
    for (const archive::AdapterEntry &e : table->entries)
        if (e.code == code)
            return e.types[size_t(sensor)];
    return archive::kNoSensor;
}

void TfrmBoundAlarm::BoundAlarmRead()
{
    guarded(failureText("frmBoundAlarm::BoundAlarmRead"), [&] {
        const IniFile alarm(paths::alarmIni());
        const IniFile alias(paths::aliasIni());
        for (int k = 0; k < 8; ++k) {
            const QString tip = alias.readString(settings::alias::Name.section(), settings::alias::Name.name(m_page, k + 1));
            m_labels[size_t(k)]->setToolTip(tip);
            m_types[size_t(k)]->setToolTip(tip);
            for (int side = Min; side <= Max; ++side) {
                Field &f = m_fields[size_t(k)][size_t(side)];
                f.edit->setToolTip(tip);
                f.storedVal = alarm.readString(QLatin1String(kSides[side]), bounds::valKey(m_page, k));
                // A missing switch reads as "No". A missing value reads as the empty string, which
                // shows as text that is not a number.
                f.storedOn = alarm.readString(QLatin1String(kSides[side]), bounds::onKey(m_page, k), QStringLiteral("No"));
                // A fresh read drops any touch state and typed value from the previous page.
                f.editTouched = f.boxTouched = false;
                f.typed.reset();
            }
        }
        // Setting the texts runs EditChange with m_loading set. That leaves the boxes alone but
        // sets m_modified, which is cleared after the body.
        showFields();
        // The boxes show the stored switches, whatever the fields' check made of them.
        for (auto &sensor : m_fields)
            for (Field &f : sensor)
                f.box->setChecked(f.storedOn.startsWith(QLatin1Char('Y')));
    });
    m_modified = false;
}

void TfrmBoundAlarm::showFields()
{
    m_loading = true;
    for (int k = 0; k < 8; ++k) {
        const uint8_t type = typeOf(k);
        m_types[size_t(k)]->setText(bounds::typeFieldText(type));
        for (Field &f : m_fields[size_t(k)]) {
            // An untouched field shows its stored value in the current unit. A touched field with
            // a converted value is re-shown in that unit, and a touched field without one keeps
            // the user's text.
            if (!f.editTouched)
                f.edit->setText(bounds::shownBound(f.storedVal, type));
            else if (f.typed)
                f.edit->setText(bounds::shownBound(*f.typed, type));
        }
    }
    m_loading = false;
}

void TfrmBoundAlarm::followUnits()
{
    const std::array<int, 5> now = currentUnits();
    if (now == m_units)
        return;
    m_units = now;
    // Re-showing fires EditChange, which sets m_modified. The flag is put back so a unit change
    // alone does not mark the page as modified.
    const bool modified = m_modified;
    showFields();
    m_modified = modified;
}

void TfrmBoundAlarm::EditChange(int sensor, int side)
{
    guarded(failureText("frmBoundAlarm::EditChange"), [&] {
        Field &f = m_fields[size_t(sensor)][size_t(side)];
        // A strict parse decides two things: a number keeps the normal text colour and (outside
        // loading) checks the box, while other text turns red and unchecks it.
        const bool number = numfmt::parseStrict(f.edit->text()).has_value();
        QPalette p = f.edit->palette();
        p.setColor(QPalette::Text, number ? palette().color(QPalette::Text) : bounds::alertRed(palette()));
        f.edit->setPalette(p);
        // Filling and re-showing the fields leaves the boxes as stored or as the user set them.
        if (!m_loading)
            f.box->setChecked(number);
        m_modified = true;
    });
}

void TfrmBoundAlarm::BoundAlarmWrite()
{
    guarded(failureText("frmBoundAlarm::BoundAlarmWrite"), [&] {
        // Creates the config folder before the ini is opened for writing.
        QDir().mkpath(paths::configFolder());
        IniFile alarm(paths::alarmIni());
        // The writes are collected in the batch and only land on commit; a failed commit throws
        // inside the guarded body.
        IniFile::Batch batch(alarm);
        for (int k = 0; k < 8; ++k)
            for (int side = Min; side <= Max; ++side) {
                const Field &f = m_fields[size_t(k)][size_t(side)];
                // A touched edit writes its converted value, or an empty string when the
                // conversion gave none. An untouched edit writes back the text that was read.
                alarm.writeString(QLatin1String(kSides[side]), bounds::valKey(m_page, k), f.editTouched ? f.typed.value_or(QString()) : f.storedVal);
            }
        for (int k = 0; k < 8; ++k)
            for (int side = Min; side <= Max; ++side) {
                const Field &f = m_fields[size_t(k)][size_t(side)];
                // Typing also counts as touching the switch, because EditChange sets the box from
                // the text.
                const bool touched = f.editTouched || f.boxTouched;
                alarm.writeString(QLatin1String(kSides[side]), bounds::onKey(m_page, k),
                                  touched ? (f.box->isChecked() ? QStringLiteral("Yes") : QStringLiteral("No")) : f.storedOn);
            }
        if (!batch.commit())
            throw std::runtime_error("Alarm.ini not written");
    });
    m_modified = false;
}

void TfrmBoundAlarm::ListBox1Click(int row)
{
    guarded(failureText("frmBoundAlarm::ListBox1Click"), [&] {
        choosePage(row);
    });
}

void TfrmBoundAlarm::storeWindow(IniFile &main)
{
    storeLeftTop(main);
    // The adapter number is saved beside the window's position, under the window's section.
    main.writeInteger(section(), settings::window::Adapter.name(), m_page);
}

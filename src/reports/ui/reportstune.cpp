/*
 * Builds and runs the report settings window, which edits one report description of the reports
 * settings file at a time. FormCreate lays out fixed-position controls, fills their item lists,
 * places the window from stored coordinates, selects the last report number and loads it, and only
 * then connects the change signals. ReportsParamRead copies a description into the controls while
 * m_loading is set, so markModified ignores those changes. ReportsParamWrite builds a description
 * from the controls and writes it, and both clear m_modified. The base window class reaches them
 * through readPage and writePage, and storeWindow saves the place and the report number.
 */
#include "reportstune.h"

#include "base/failuretexts.h"
#include "base/generalstatus.h"
#include "base/guarded.h"
#include "base/inifile.h"
#include "base/lang.h"
#include "base/paths.h"
#include "base/programsettings.h"
#include "measure/ui/singlewindow.h"
#include "reports/reportsini.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <stdexcept>

namespace {

// Holds the single window: open hands it a factory lambda, and instance() returns whatever it
// currently holds.
SingleWindow<TfrmReportsTune> s_window;

const QString kSection = QLatin1String(settings::program::Reports);
constexpr int kWidth = 420;
constexpr int kHeight = 430;
constexpr int kRowStep = 26;

// [Reports] Left or Top: at most 8 characters, a whole number, else nothing.
std::optional<int> storedCoordinate(const IniFile &main, const settings::Key &key)
{
    bool ok = false;
    // Example: "  -35" trims to -35 and is used, while "abc" or an empty value fails toInt and
    // yields nullopt, so placeAt gets no coordinate for that axis; "123456789" is cut to 12345678
    // first.
    const int v = main.readString(kSection, key.name()).left(8).trimmed().toInt(&ok);
    return ok ? std::optional<int>(v) : std::nullopt;
}

} // namespace

void TfrmReportsTune::open(QWidget *mainWindow)
{
    guarded(failureText("Form1::itmReportTuneClick"), [&] {
        s_window.open([&] { return new TfrmReportsTune(mainWindow); });
    });
}

TfrmReportsTune *TfrmReportsTune::instance() { return s_window.get(); }

TfrmReportsTune::TfrmReportsTune(QWidget *mainWindow)
    : AdapterPageWindow(mainWindow, {"frmReportsTune", settings::program::Reports, "frmReportsTune::FormClose", false, false, true})
{
    FormCreate();
    status::general(tr2("Настройка печати отчетов", "Configuring Print Reports"));
}

void TfrmReportsTune::FormCreate()
{
    guarded(failureText("frmReportsTune::FormCreate"), [&] {
        setFixedSize(kWidth, kHeight);
        m_numberLabel = new QLabel(this);
        m_numberLabel->setGeometry(10, 12, 100, 22);
        cbReportNumber = new QComboBox(this);
        cbReportNumber->setObjectName(QStringLiteral("cbReportNumber"));
        cbReportNumber->setGeometry(110, 10, 120, 24);
        cbVisible = new QCheckBox(this);
        cbVisible->setObjectName(QStringLiteral("cbVisible"));
        cbVisible->setGeometry(236, 6, kWidth - 240, 20); // room for the longer Russian texts
        cbAddComment = new QCheckBox(this);
        cbAddComment->setObjectName(QStringLiteral("cbAddComment"));
        cbAddComment->setGeometry(236, 26, kWidth - 240, 20);
        m_titleLabel = new QLabel(this);
        m_titleLabel->setGeometry(10, 50, 100, 22);
        edTitle = new QLineEdit(this);
        edTitle->setObjectName(QStringLiteral("edTitle"));
        edTitle->setMaxLength(reports::kTitleMaxLength);
        edTitle->setGeometry(110, 50, kWidth - 120, 24);

        grpColumns = new QGroupBox(this);
        grpColumns->setObjectName(QStringLiteral("grpColumns"));
        // Height 24 + 10 × 26 = 284, so the box spans y 84 to 368 and ends above the Close button
        // at 430 − 38 = 392.
        grpColumns->setGeometry(10, 84, kWidth - 20, 24 + 10 * kRowStep);
        for (int i = 0; i < reports::kSlotCount; ++i) {
            // Rows step down by kRowStep from y 22 inside the box, so the third slot (i = 2) sits
            // at y 74; object names and captions use the 1-based slot number.
            const int y = 22 + i * kRowStep;
            auto *used = new QCheckBox(QString::number(i + 1), grpColumns);
            used->setObjectName(QStringLiteral("cbColumn%1").arg(i + 1));
            used->setGeometry(12, y, 50, 22);
            auto *adapter = new QComboBox(grpColumns);
            adapter->setObjectName(QStringLiteral("cbAdapter%1").arg(i + 1));
            adapter->setGeometry(70, y, 150, 22);
            auto *sensor = new QComboBox(grpColumns);
            sensor->setObjectName(QStringLiteral("cbSensor%1").arg(i + 1));
            sensor->setGeometry(230, y, 150, 22);
            m_used[size_t(i)] = used;
            m_adapters[size_t(i)] = adapter;
            m_sensors[size_t(i)] = sensor;
        }
        btnClose = new QPushButton(this);
        btnClose->setObjectName(QStringLiteral("btnClose"));
        btnClose->setGeometry(kWidth - 100, kHeight - 38, 90, 28);
        connect(btnClose, &QPushButton::clicked, this, &QWidget::close);

        // Texts come before the settings are read: the combos must already hold their items when
        // setCurrentIndex picks the report and slot entries, or there would be nothing to select.
        setTexts();
        const IniFile main(paths::mainIni());
        placeAt(storedCoordinate(main, settings::window::Left), storedCoordinate(main, settings::window::Top), availableScreen());
        closeOnEnter();

        // Report numbers are 1-based and combo indexes 0-based, so report 3 selects index 2;
        // choosePage is not connected yet, so this selection triggers no page change.
        m_page = reports::lastNumber(main);
        cbReportNumber->setCurrentIndex(m_page - 1);
        ReportsParamRead();

        // Connected last, so that filling the window marks nothing modified.
        connect(cbReportNumber, &QComboBox::currentIndexChanged, this, &TfrmReportsTune::choosePage);
        connect(cbVisible, &QCheckBox::toggled, this, &TfrmReportsTune::markModified);
        connect(cbAddComment, &QCheckBox::toggled, this, &TfrmReportsTune::markModified);
        connect(edTitle, &QLineEdit::textChanged, this, &TfrmReportsTune::markModified);
        for (int i = 0; i < reports::kSlotCount; ++i) {
            connect(m_used[size_t(i)], &QCheckBox::toggled, this, &TfrmReportsTune::markModified);
            connect(m_adapters[size_t(i)], &QComboBox::currentIndexChanged, this, &TfrmReportsTune::markModified);
            connect(m_sensors[size_t(i)], &QComboBox::currentIndexChanged, this, &TfrmReportsTune::markModified);
        }
    });
}

void TfrmReportsTune::setTexts()
{
    setWindowTitle(tr2("Настройка печати отчетов", "Configuring print reports"));
    m_numberLabel->setText(tr2("Номер отчета", "Report number"));
    for (int n = 1; n <= reports::kReportCount; ++n)
        cbReportNumber->addItem(tr2("Отчет №", "Report №") + QString::number(n));
    cbVisible->setText(tr2("Виден в меню отчетов", "Visible in the menu"));
    cbAddComment->setText(tr2("Добавить комментарий", "Add comment"));
    m_titleLabel->setText(tr2("Заголовок", "Report title"));
    grpColumns->setTitle(tr2("Колонки", "Columns"));
    for (int i = 0; i < reports::kSlotCount; ++i) {
        for (int n = 1; n <= reports::kAdapterCount; ++n)
            m_adapters[size_t(i)]->addItem(tr2("Модуль ", "Module ") + QString::number(n));
        // Each slot gets eight sensor entries whatever its adapter; the stored sensor number is
        // the entry index plus one.
        for (int n = 1; n <= 8; ++n)
            m_sensors[size_t(i)]->addItem(tr2("Датчик ", "Gauge ") + QString::number(n));
    }
    btnClose->setText(tr2("Закрыть", "Close"));
}

void TfrmReportsTune::ReportsParamRead()
{
    // Set for the whole load, so the toggled, textChanged and currentIndexChanged signals fired by
    // the setters below are not counted as edits.
    m_loading = true;
    guarded(failureText("frmReportsTune::ReportsParamRead"), [&] {
        const reports::ReportDescription d = reports::readForWindow(IniFile(paths::reportsIni()), m_page);
        cbVisible->setChecked(d.visible);
        cbAddComment->setChecked(d.addComment);
        edTitle->setText(d.title);
        for (size_t i = 0; i < d.slots.size(); ++i) {
            m_used[i]->setChecked(d.slots[i].used);
            m_adapters[i]->setCurrentIndex(d.slots[i].adapter - 1); // 0: no adapter shown
            m_sensors[i]->setCurrentIndex(d.slots[i].sensor - 1);
        }
    });
    m_loading = false;
    // A freshly shown report counts as unmodified.
    m_modified = false;
}

void TfrmReportsTune::ReportsParamWrite()
{
    guarded(failureText("frmReportsTune::ReportsParamWrite"), [&] {
        reports::ReportDescription d;
        d.visible = cbVisible->isChecked();
        d.addComment = cbAddComment->isChecked();
        d.title = edTitle->text();
        for (size_t i = 0; i < d.slots.size(); ++i)
            d.slots[i] = {m_used[i]->isChecked(), m_adapters[i]->currentIndex() + 1, m_sensors[i]->currentIndex() + 1};
        // The configuration folder may not exist yet, so it is created before the settings file is
        // opened for writing.
        QDir().mkpath(paths::configFolder());
        IniFile ini(paths::reportsIni());
        // A failed write throws out of the lambda handed to guarded, with its own message.
        if (!reports::write(ini, m_page, d))
            throw std::runtime_error("Reports.ini not written");
    });
    m_modified = false;
}

void TfrmReportsTune::markModified()
{
    if (!m_loading)
        m_modified = true;
}

void TfrmReportsTune::storeWindow(IniFile &main)
{
    storeLeftTop(main);
    // The report number shown is kept next to the window place written by storeLeftTop.
    settings::set(main, settings::program::ReportNumber, m_page);
}

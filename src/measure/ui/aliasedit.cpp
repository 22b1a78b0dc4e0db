/*
 * Runs the sensor names window, of which only one is open at a time. Construction builds the
 * controls, restores the size, the place and the adapter shown last, and fills the eight name
 * fields from the alias file. Only after that does it connect the list and the scroll bar, so that
 * filling the window stores nothing. Choosing another adapter goes through
 * AdapterPageWindow::choosePage, which calls AliasWrite for an edited page and then AliasRead for
 * the new one. Names are stored per adapter and sensor in the alias file, while the minimum column
 * width goes to the main settings file at every scroll bar change.
 */
#include "aliasedit.h"
#include "singlewindow.h"

#include "base/failuretexts.h"
#include "base/guarded.h"
#include "measure/aliases.h"
#include "measure/measurekeys.h"
#include "base/generalstatus.h"
#include "base/inifile.h"
#include "base/lang.h"
#include "base/paths.h"
#include "base/prompter.h"
#include "base/programsettings.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>

#include <algorithm>
#include <stdexcept>

namespace {

// Holds the one open window; open and instance both go through it.
SingleWindow<TfrmAliasEdit> s_window;

const QString kAliasSection = settings::alias::Name.section();
// Pages, list rows and the stored Adapter value all range over these 33 adapters.
constexpr int kAdapters = 33;

// Layout of the client area; the name fields stretch with the window.
constexpr int kMargin = 8;
constexpr int kRightColumn = 112;
constexpr int kFieldLeft = 184;
constexpr int kRowStep = 28;
constexpr int kRowHeight = 22;

// Key of sensor k (1 to 8) of the given adapter in the alias section.
QString nameKey(int adapter, int k)
{
    return settings::alias::Name.name(adapter, k);
}

} // namespace

void TfrmAliasEdit::open(QWidget *mainWindow)
{
    guarded(failureText("Form1::itmAliasEditClick"),
            [&] { s_window.open([&] { return new TfrmAliasEdit(mainWindow); }); });
}

TfrmAliasEdit *TfrmAliasEdit::instance() { return s_window.get(); }

TfrmAliasEdit::TfrmAliasEdit(QWidget *mainWindow)
    : AdapterPageWindow(mainWindow, {"frmAliasEdit", "Alias", "frmAliasEdit::FormClose", false, true, false})
{
    FormCreate();
    status::general(tr2("Редактирование названий датчиков", "Editing Sensor Names"));
}

void TfrmAliasEdit::FormCreate()
{
    try {
        setWindowTitle(tr2("Редактирование названий датчиков", "Gauge names edit"));

        m_list = new QListWidget(this);
        m_list->setObjectName(QStringLiteral("ListBoxAdapters"));
        addAdapters(m_list, kAdapters);
        m_list->installEventFilter(this);

        for (int k = 0; k < 8; ++k) {
            m_labels[size_t(k)] = new QLabel(sensorLabel(k + 1), this);
            auto *edit = new QLineEdit(this);
            edit->setObjectName(QStringLiteral("EditName") + QString::number(k + 1));
            edit->installEventFilter(this);
            // Any text change marks the page modified, including the setText calls made by
            // AliasRead.
            connect(edit, &QLineEdit::textChanged, this, [this] { m_modified = true; });
            m_names[size_t(k)] = edit;
        }
        m_widthLabel = new QLabel(tr2("Ширина ячейки таблицы", "Table cell width"), this);
        m_width = new QScrollBar(Qt::Horizontal, this);
        m_width->setObjectName(QStringLiteral("ScrollBarColWidth"));
        // Column widths from 30 to 150 can be chosen here.
        m_width->setRange(30, 150);
        m_width->installEventFilter(this);
        m_widthNumber = new QLabel(this);
        m_widthNumber->setObjectName(QStringLiteral("LabelColWidth"));
        m_close = new QPushButton(tr2("Закрыть", "Close"), this);
        m_close->setObjectName(QStringLiteral("BtnClose"));
        connect(m_close, &QPushButton::clicked, this, &QWidget::close);

        setMinimumSize(kDesignedWidth, kHeight);
        setMaximumSize(kMaxWidth, kHeight);

        const IniFile main(paths::mainIni());
        // Only the width is restored; the minimum and maximum sizes keep it within 345 to 450 and
        // fix the height at 390.
        resize(main.readInteger(section(), settings::window::Width.name(), kDesignedWidth), kHeight);
        // Must follow the resize, because restorePlace centres the window using its current width
        // and height.
        restorePlace(availableScreen());

        // A stored adapter outside 1 to 33 is clamped, so a stored 40 shows adapter 33.
        m_page = std::clamp(main.readInteger(section(), settings::window::Adapter.name(), 1), 1, kAdapters);
        // This row is set before choosePage is connected, so no page is written or read twice
        // here.
        m_list->setCurrentRow(m_page - 1);

        // setValue keeps the value within 30 to 150, and the label shows the scroll bar's value.
        m_width->setValue(measure::minColumnWidth());
        m_widthNumber->setNum(m_width->value());

        AliasRead();

        // Connected last, so that filling the window stores nothing.
        connect(m_list, &QListWidget::currentRowChanged, this, &TfrmAliasEdit::choosePage);
        connect(m_width, &QScrollBar::valueChanged, this, &TfrmAliasEdit::ScrollBarColWidthChange);
    } catch (...) {
        reportException(failureText("frmAliasEdit::FormCreate"));
    }
}

void TfrmAliasEdit::AliasRead()
{
    try {
        const IniFile alias(paths::aliasIni());
        for (int k = 1; k <= 8; ++k)
            m_names[size_t(k - 1)]->setText(alias.readString(kAliasSection, nameKey(m_page, k)));
    } catch (...) {
        reportException(failureText("frmAliasEdit::AliasRead"));
    }
    // Cleared after reading, because the setText calls above set it; without this the page just
    // read would be written back. It is also cleared when reading failed.
    m_modified = false;
}

void TfrmAliasEdit::AliasWrite()
{
    try {
        // The configuration folder is created first, so the alias file can be written on first
        // use.
        QDir().mkpath(paths::configFolder());
        IniFile alias(paths::aliasIni());
        IniFile::Batch batch(alias);
        for (int k = 1; k <= 8; ++k)
            alias.writeString(kAliasSection, nameKey(m_page, k), m_names[size_t(k - 1)]->text());
        // A failed commit is turned into an exception, so it is reported like any other write
        // failure.
        if (!batch.commit())
            throw std::runtime_error("Alias.ini not written");
    } catch (...) {
        reportException(failureText("frmAliasEdit::AliasWrite"));
    }
    // Cleared even when writing failed, so the same edits are not written again on the next choice
    // or on closing.
    m_modified = false;
}

void TfrmAliasEdit::ScrollBarColWidthChange(int value)
{
    try {
        measure::setMinColumnWidth(value);
        // The label shows the width that minColumnWidth reports after setting it, not the raw
        // scroll bar value.
        m_widthNumber->setNum(measure::minColumnWidth());
        IniFile main(paths::mainIni());
        // Written on every change of the scroll bar, each time as a separate write to the main
        // settings file.
        if (!settings::set(main, settings::program::ColWidth, measure::minColumnWidth()))
            throw std::runtime_error("ColWidth not written");
    } catch (...) {
        reportException(failureText("frmAliasEdit::ScrollBarColWidthChange"));
    }
}

void TfrmAliasEdit::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int w = width();
    // The list fills the left column: it is 112 - 16 = 96 wide and 390 - 16 = 374 high.
    m_list->setGeometry(kMargin, kMargin, kRightColumn - 2 * kMargin, kHeight - 2 * kMargin);
    for (int k = 0; k < 8; ++k) {
        const int y = kMargin + k * kRowStep;
        m_labels[size_t(k)]->setGeometry(kRightColumn, y, kFieldLeft - kRightColumn - 2, kRowHeight);
        // Only the name fields widen with the window: at 345 wide each field is 345 - 184 - 5 =
        // 156.
        m_names[size_t(k)]->setGeometry(kFieldLeft, y, w - kFieldLeft - 5, kRowHeight);
    }
    // The width controls sit below the eight rows: y = 8 + 8 * 28 + 6 = 238.
    const int y = kMargin + 8 * kRowStep + 6;
    m_widthLabel->setGeometry(kRightColumn, y, w - kRightColumn - 5, kRowHeight);
    m_width->setGeometry(kRightColumn, y + kRowStep, w - kRightColumn - 50, 20);
    m_widthNumber->setGeometry(w - 45, y + kRowStep, 40, 20);
    // Keeps the Close button at the bottom right: at width 345 it starts at x 257 and y 390 - 8 -
    // 28 = 354.
    m_close->setGeometry(w - 88, kHeight - kMargin - 28, 80, 28);
}

void TfrmAliasEdit::storeWindow(IniFile &main)
{
    // Only the width is stored, because the height is fixed.
    main.writeInteger(section(), settings::window::Width.name(), width());
    storeLeftTop(main);
}

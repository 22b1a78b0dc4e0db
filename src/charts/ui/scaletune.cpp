/*
 * Edits the chart scales of one adapter's eight sensors at a time, as a single non-modal window.
 * The constructor builds the fixed layout, picks the stored page without emitting a row change,
 * and reads that page. ScaleRead fills each row from three sources: the adapter table entry whose
 * code matches the page, sensor names from the alias file, and values from the scale file. Typing
 * marks the window modified. ScaleWrite collects every row back into the scale file. The base
 * window calls readPage and writePage, and closeEvent drops the single instance.
 */
#include "scaletune.h"

#include "charts/draw/chartplot.h"

#include "archive/procfile.h"
#include "base/failuretexts.h"
#include "base/generalstatus.h"
#include "base/guarded.h"
#include "base/inifile.h"
#include "base/lang.h"
#include "base/paths.h"
#include "base/programsettings.h"
#include "measure/measurekeys.h"
#include "charts/scalesettings.h"
#include "measure/sensortypes.h"
#include "measure/ui/singlewindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <stdexcept>

namespace {

// The one open window: open creates it through this holder and closeEvent forgets it.
SingleWindow<TfrmScaleTune> s_window;

// The adapter count, used both for the list entries and as the limit given to storedPage.
constexpr int kAdapters = 33;

// Layout of the fixed dialog.
constexpr int kMargin = 8;
constexpr int kListWidth = 100;
constexpr int kLabelLeft = kMargin + kListWidth + 12;
constexpr int kLabelWidth = 70;
constexpr int kTypeWidth = 210;
constexpr int kValueWidth = 70;
constexpr int kAutoWidth = 60; // the Russian "Авто" in full beside its box
constexpr int kColumnGap = 14;
constexpr int kHeadingTop = 8;
constexpr int kRowTop = 48;
constexpr int kRowStep = 28;
constexpr int kRowHeight = 22;

const TextPair kTitle{"Настройка шкал графиков", "Setting Graphs Scales"};
const TextPair kHeadings[] = {{"Тип датчика, диапазон значений", "Sensor type, range of values"},
                              {"Минимальный диапазон", "Minimum range"},
                              {"Минимальное значение", "Minimum value"},
                              {"Максимальное значение", "Maximum value"}};
const char *const kEditNames[] = {"EditMinRange", "EditMin", "EditMax"};
const char *const kBoxNames[] = {"cbMinRange", "cbMin", "cbMax"};

// The adapter number byte of adapter n: n in binary-coded decimal.
uint8_t adapterCode(int n) { return uint8_t((n / 10) * 16 + n % 10); }

} // namespace

void TfrmScaleTune::open(QWidget *mainWindow, AdapterTableSource adapterTable)
{
    guarded(failureText("Form1::itmScaleTuneClick"), [&] {
        if (s_window.open([&] { return new TfrmScaleTune(mainWindow, std::move(adapterTable)); }))
            status::general(tr2("Настройка шкал графиков", "Adjustment of Scales of Graphs"));
    });
}

TfrmScaleTune *TfrmScaleTune::instance() { return s_window.get(); }

TfrmScaleTune::TfrmScaleTune(QWidget *mainWindow, AdapterTableSource adapterTable)
    : AdapterPageWindow(mainWindow, {"frmScaleTune", "Scale", "frmScaleTune::FormClose", true, true, false, true}),
      m_adapterTable(std::move(adapterTable))
{
    FormCreate();
}

void TfrmScaleTune::buildLayout()
{
    ListBox1 = new QListWidget(this);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ButtonClose = new QPushButton(this);
    ButtonClose->setObjectName(QStringLiteral("ButtonClose"));
    connect(ButtonClose, &QPushButton::clicked, this, &QWidget::close);

    const int typeLeft = kLabelLeft + kLabelWidth;
    int x = typeLeft + kTypeWidth + kColumnGap;
    // Each value column is an edit plus its Auto box plus a gap. For example, typeLeft is
    // 8+100+12+70 = 190, so x is 190+210+14 = 414 and the columns start at 414, 558 and 702.
    const int valueLefts[3] = {x, x + kValueWidth + kAutoWidth + kColumnGap, x + 2 * (kValueWidth + kAutoWidth + kColumnGap)};
    const int headingLefts[4] = {kLabelLeft, valueLefts[0], valueLefts[1], valueLefts[2]};
    for (int i = 0; i < 4; ++i) {
        auto *h = new QLabel(this);
        h->setObjectName(QStringLiteral("Heading%1").arg(i + 1));
        h->setWordWrap(true);
        h->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
        // Headings fill the space above the first row: 48−8−4 = 36 pixels, bottom-aligned so
        // wrapped text sits next to the rows.
        h->setGeometry(headingLefts[i], kHeadingTop, i == 0 ? kLabelWidth + kTypeWidth : kValueWidth + kAutoWidth,
                       kRowTop - kHeadingTop - 4);
        m_headings[size_t(i)] = h;
    }
    for (int k = 1; k <= 8; ++k) {
        Row &r = m_rows[size_t(k - 1)];
        const int y = kRowTop + (k - 1) * kRowStep;
        r.label = new QLabel(this);
        r.label->setObjectName(QStringLiteral("Label%1").arg(k));
        r.label->setGeometry(kLabelLeft, y, kLabelWidth, kRowHeight);
        r.type = new QLineEdit(this);
        r.type->setObjectName(QStringLiteral("Edit%1").arg(k));
        r.type->setReadOnly(true);
        r.type->setGeometry(typeLeft, y, kTypeWidth, kRowHeight);
        for (int c = 0; c < 3; ++c) {
            auto *edit = new QLineEdit(this);
            edit->setObjectName(QString::fromLatin1(kEditNames[c]) + QString::number(k));
            edit->setGeometry(valueLefts[c], y, kValueWidth, kRowHeight);
            // Every value edit's events also pass through this window's eventFilter.
            edit->installEventFilter(this);
            auto *box = new QCheckBox(this);
            box->setObjectName(QString::fromLatin1(kBoxNames[c]) + QString::number(k));
            box->setGeometry(valueLefts[c] + kValueWidth + 2, y, kAutoWidth - 2, kRowHeight);
            r.edits[size_t(c)] = edit;
            r.autos[size_t(c)] = box;
            // textChanged also fires for the setText calls in ScaleRead, so EditChange runs while
            // a page is read, not only while the user types.
            connect(edit, &QLineEdit::textChanged, this, [this, edit, box] { EditChange(edit, box); });
            // clicked is emitted only on user clicks, not on setChecked, so reading a page does
            // not mark the window modified through this connection.
            connect(box, &QCheckBox::clicked, this, [this] { m_modified = true; });
        }
    }
    // The rows end at 48+8·28 = 272. The list gets 272−8−26−6 = 232 pixels, and the window is
    // fixed at 702+70+60+8 = 840 by 280.
    const int rowsBottom = kRowTop + 8 * kRowStep;
    const int closeHeight = 26;
    ListBox1->setGeometry(kMargin, kMargin, kListWidth, rowsBottom - kMargin - closeHeight - 6);
    ButtonClose->setGeometry(kMargin, rowsBottom - closeHeight, kListWidth, closeHeight);
    setFixedSize(valueLefts[2] + kValueWidth + kAutoWidth + kMargin, rowsBottom + kMargin);
    closeOnEnter();
}

void TfrmScaleTune::FormCreate()
{
    guarded(failureText("frmScaleTune::FormCreate"), [&] {
        buildLayout();
        setWindowTitle(kTitle.text());
        for (int i = 0; i < 4; ++i)
            m_headings[size_t(i)]->setText(kHeadings[i].text());
        addAdapters(ListBox1, kAdapters);
        for (int k = 1; k <= 8; ++k) {
            Row &r = m_rows[size_t(k - 1)];
            r.label->setText(sensorLabel(k));
            for (QCheckBox *box : r.autos)
                box->setText(tr2("Авто", "Auto"));
        }
        ButtonClose->setText(tr2("Закрыть", "Close"));

        restorePlace(availableScreen());
        // m_page is 1-based: list row m_page−1 shows it, and adapterCode turns it into the table's
        // code.
        m_page = storedPage(settings::window::Adapter.nameText, kAdapters);
        {
            // While blocked, setCurrentRow emits nothing. choosePage is connected only afterwards,
            // so the first page is read once, by the ScaleRead below.
            const QSignalBlocker block(ListBox1);
            ListBox1->setCurrentRow(m_page - 1);
        }
        connect(ListBox1, &QListWidget::currentRowChanged, this, &TfrmScaleTune::choosePage);
        ScaleRead();
    });
}

void TfrmScaleTune::ScaleRead()
{
    // If reading throws, the flag goes back to its earlier value, even if EditChange calls already
    // set it during the partial fill.
    const bool modifiedBefore = m_modified;
    try {
        const IniFile alias(paths::aliasIni());
        // With no source or no matching entry, every sensor type falls back to kNoSensor.
        const archive::AdapterTable *table = m_adapterTable ? &m_adapterTable() : nullptr;
        const archive::AdapterEntry *entry = nullptr;
        if (table)
            for (const archive::AdapterEntry &e : table->entries)
                if (e.code == adapterCode(m_page)) {
                    entry = &e;
                    break;
                }
        const charts::ScaleAdapter rows = charts::readScaleAdapter(IniFile(paths::scaleIni()), m_page);
        for (int k = 1; k <= 8; ++k) {
            Row &r = m_rows[size_t(k - 1)];
            // Each widget in the row shows the sensor's alias name as its tooltip.
            const QString name = alias.readString(settings::alias::Name.section(), charts::scaleKey(m_page, k));
            for (QWidget *w : std::initializer_list<QWidget *>{r.label, r.type, r.edits[0], r.edits[1], r.edits[2],
                                                                r.autos[0], r.autos[1], r.autos[2]})
                w->setToolTip(name);
            const uint8_t type = entry ? entry->types[size_t(k - 1)] : archive::kNoSensor;
            r.type->setText(measure::IsGaugeTypeKnown(type)
                                ? measure::GetGaugeTypeName(type) + QStringLiteral(": ") + measure::GetGaugeRange(type).text
                                : QStringLiteral("-"));
        }
        // The texts are set before the boxes. EditChange runs on each setText and checks or clears
        // the box by whether the text is a number, so the next loop then restores the boxes as the
        // file has them.
        for (int k = 1; k <= 8; ++k) {
            const charts::ScaleRow &s = rows[size_t(k - 1)];
            const QString texts[3] = {s.minRange, s.min, s.max};
            for (int c = 0; c < 3; ++c)
                m_rows[size_t(k - 1)].edits[size_t(c)]->setText(texts[c].isEmpty() ? QStringLiteral("-") : texts[c]);
        }
        for (int k = 1; k <= 8; ++k) {
            const charts::ScaleRow &s = rows[size_t(k - 1)];
            const bool checked[3] = {s.minRangeAuto, s.minAuto, s.maxAuto};
            for (int c = 0; c < 3; ++c)
                m_rows[size_t(k - 1)].autos[size_t(c)]->setChecked(checked[c]);
        }
        // Cleared only after every setText-triggered EditChange has run, so a freshly read page
        // counts as unmodified.
        m_modified = false;
    } catch (...) {
        m_modified = modifiedBefore;
        reportException(failureText("frmScaleTune::ScaleRead"));
    }
}

void TfrmScaleTune::ScaleWrite()
{
    guarded(failureText("frmScaleTune::ScaleWrite"), [&] {
        // Collects the rows in the same order that ScaleRead reads them: minimum range, minimum,
        // maximum, then their Auto flags.
        charts::ScaleAdapter rows;
        for (int k = 0; k < 8; ++k) {
            const Row &r = m_rows[size_t(k)];
            rows[size_t(k)] = {r.edits[0]->text(),       r.edits[1]->text(),       r.edits[2]->text(),
                               r.autos[0]->isChecked(), r.autos[1]->isChecked(), r.autos[2]->isChecked()};
        }
        // The configuration folder may not exist yet when the scale file is first written.
        QDir().mkpath(paths::configFolder());
        IniFile scale(paths::scaleIni());
        // A failed write becomes an exception so that guarded reports it.
        if (!charts::writeScaleAdapter(scale, m_page, rows))
            throw std::runtime_error("Scale.ini not written");
    });
}

void TfrmScaleTune::EditChange(QLineEdit *edit, QCheckBox *box)
{
    guarded(failureText("frmScaleTune::EditChange"), [&] {
        const bool number = charts::isScaleNumber(edit->text());
        // Only the text colour is the field's own; everything else follows the look.
        QPalette p;
        if (!number)
            p.setColor(QPalette::Text, charts::ChartColours::of(palette()).alert);
        edit->setPalette(p);
        // A number unchecks Auto; any other text, including an empty one, checks it.
        box->setChecked(!number);
        m_modified = true;
    });
}

void TfrmScaleTune::storeWindow(IniFile &main)
{
    storeLeftTop(main);
    // Stored 1-based, the same way m_page counts.
    main.writeInteger(section(), settings::window::Adapter.name(), ListBox1->currentRow() + 1);
}

void TfrmScaleTune::closeEvent(QCloseEvent *event)
{
    // The base close handling and forget run only once, even if a close event arrives again; the
    // event is accepted every time.
    if (!m_closing) {
        m_closing = true;
        AdapterPageWindow::closeEvent(event);
        s_window.forget();
    }
    event->accept();
}

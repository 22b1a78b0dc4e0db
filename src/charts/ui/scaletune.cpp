#include "scaletune.h"

#include "charts/draw/chartplot.h"

#include "archive/procfile.h"
#include "base/generalstatus.h"
#include "base/guarded.h"
#include "base/inifile.h"
#include "base/lang.h"
#include "base/paths.h"
#include "base/placement.h"
#include "base/refreshsignals.h"
#include "charts/scalesettings.h"
#include "measure/sensortypes.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScreen>

#include <stdexcept>

namespace {

QPointer<TfrmScaleTune> s_instance;

const QString kSection = QStringLiteral("Scale");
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

QString failure(const char *operation) { return QStringLiteral("Исключение в frmScaleTune::") + QLatin1String(operation); }

QSize screenSize()
{
    const QScreen *s = QGuiApplication::primaryScreen();
    return s ? s->availableGeometry().size() : QSize(1024, 768);
}

// The adapter number byte of adapter n: n in binary-coded decimal.
uint8_t adapterCode(int n) { return uint8_t((n / 10) * 16 + n % 10); }

} // namespace

void TfrmScaleTune::open(QWidget *mainWindow, AdapterTableSource adapterTable)
{
    try {
        if (s_instance) {
            s_instance->show();
            s_instance->raise();
            s_instance->activateWindow();
            return;
        }
        s_instance = new TfrmScaleTune(mainWindow, std::move(adapterTable));
        s_instance->show();
        status::general(tr2("Настройка шкал графиков", "Adjustment of Scales of Graphs"));
    } catch (...) {
        reportException(QStringLiteral("Exception in Form1::itmScaleTuneClick()"));
    }
}

TfrmScaleTune *TfrmScaleTune::instance() { return s_instance.data(); }

TfrmScaleTune::TfrmScaleTune(QWidget *mainWindow, AdapterTableSource adapterTable)
    : QWidget(mainWindow, Qt::Dialog), m_adapterTable(std::move(adapterTable))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("frmScaleTune"));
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
    const int valueLefts[3] = {x, x + kValueWidth + kAutoWidth + kColumnGap, x + 2 * (kValueWidth + kAutoWidth + kColumnGap)};
    const int headingLefts[4] = {kLabelLeft, valueLefts[0], valueLefts[1], valueLefts[2]};
    for (int i = 0; i < 4; ++i) {
        auto *h = new QLabel(this);
        h->setObjectName(QStringLiteral("Heading%1").arg(i + 1));
        h->setWordWrap(true);
        h->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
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
            edit->installEventFilter(this);
            auto *box = new QCheckBox(this);
            box->setObjectName(QString::fromLatin1(kBoxNames[c]) + QString::number(k));
            box->setGeometry(valueLefts[c] + kValueWidth + 2, y, kAutoWidth - 2, kRowHeight);
            r.edits[size_t(c)] = edit;
            r.autos[size_t(c)] = box;
            connect(edit, &QLineEdit::textChanged, this, [this, edit, box] { EditChange(edit, box); });
            connect(box, &QCheckBox::clicked, this, [this] { m_modified = true; });
        }
    }
    const int rowsBottom = kRowTop + 8 * kRowStep;
    const int closeHeight = 26;
    ListBox1->setGeometry(kMargin, kMargin, kListWidth, rowsBottom - kMargin - closeHeight - 6);
    ButtonClose->setGeometry(kMargin, rowsBottom - closeHeight, kListWidth, closeHeight);
    setFixedSize(valueLefts[2] + kValueWidth + kAutoWidth + kMargin, rowsBottom + kMargin);
    for (QWidget *w : findChildren<QWidget *>())
        w->installEventFilter(this);
}

void TfrmScaleTune::FormCreate()
{
    guarded(failure("FormCreate"), [&] {
        buildLayout();
        setWindowTitle(kTitle.text());
        for (int i = 0; i < 4; ++i)
            m_headings[size_t(i)]->setText(kHeadings[i].text());
        for (int n = 1; n <= kAdapters; ++n)
            ListBox1->addItem(tr2("Модуль ", "Module ") + QString::number(n));
        for (int k = 1; k <= 8; ++k) {
            Row &r = m_rows[size_t(k - 1)];
            r.label->setText(tr2("Датчик №", "Gauge №") + QString::number(k));
            for (QCheckBox *box : r.autos)
                box->setText(tr2("Авто", "Auto"));
        }
        ButtonClose->setText(tr2("Закрыть", "Close"));

        const IniFile main(paths::mainIni());
        const QSize screen = screenSize();
        const int left = main.readInteger(kSection, QStringLiteral("Left"), (screen.width() - width()) / 2);
        const int top = main.readInteger(kSection, QStringLiteral("Top"), (screen.height() - height()) / 2);
        move(clampToScreen({left, top}, size(), screen));

        // An adapter outside 1..33 would leave edits going to keys nothing reads.
        m_adapter = main.readInteger(kSection, QStringLiteral("Adapter"), 1);
        if (m_adapter < 1 || m_adapter > kAdapters)
            m_adapter = 1;
        {
            const QSignalBlocker block(ListBox1);
            ListBox1->setCurrentRow(m_adapter - 1);
        }
        connect(ListBox1, &QListWidget::currentRowChanged, this, &TfrmScaleTune::adapterChosen);
        ScaleRead();
    });
}

void TfrmScaleTune::ScaleRead()
{
    const bool modifiedBefore = m_modified;
    try {
        const IniFile alias(paths::aliasIni());
        const archive::AdapterTable *table = m_adapterTable ? &m_adapterTable() : nullptr;
        const archive::AdapterEntry *entry = nullptr;
        if (table)
            for (const archive::AdapterEntry &e : table->entries)
                if (e.code == adapterCode(m_adapter)) {
                    entry = &e;
                    break;
                }
        const charts::ScaleAdapter rows = charts::readScaleAdapter(IniFile(paths::scaleIni()), m_adapter);
        for (int k = 1; k <= 8; ++k) {
            Row &r = m_rows[size_t(k - 1)];
            const QString name = alias.readString(QStringLiteral("Alias"), charts::scaleKey(m_adapter, k));
            for (QWidget *w : std::initializer_list<QWidget *>{r.label, r.type, r.edits[0], r.edits[1], r.edits[2],
                                                                r.autos[0], r.autos[1], r.autos[2]})
                w->setToolTip(name);
            const uint8_t type = entry ? entry->types[size_t(k - 1)] : archive::kNoSensor;
            r.type->setText(measure::IsGaugeTypeKnown(type)
                                ? measure::GetGaugeTypeName(type) + QStringLiteral(": ") + measure::GetGaugeRange(type).text
                                : QStringLiteral("-"));
        }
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
        m_modified = false;
    } catch (...) {
        m_modified = modifiedBefore;
        reportException(failure("ScaleRead"));
    }
}

void TfrmScaleTune::ScaleWrite()
{
    guarded(failure("ScaleWrite"), [&] {
        charts::ScaleAdapter rows;
        for (int k = 0; k < 8; ++k) {
            const Row &r = m_rows[size_t(k)];
            rows[size_t(k)] = {r.edits[0]->text(),       r.edits[1]->text(),       r.edits[2]->text(),
                               r.autos[0]->isChecked(), r.autos[1]->isChecked(), r.autos[2]->isChecked()};
        }
        QDir().mkpath(paths::configFolder());
        IniFile scale(paths::scaleIni());
        if (!charts::writeScaleAdapter(scale, m_adapter, rows))
            throw std::runtime_error("Scale.ini not written");
    });
}

void TfrmScaleTune::EditChange(QLineEdit *edit, QCheckBox *box)
{
    guarded(failure("EditChange"), [&] {
        const bool number = charts::isScaleNumber(edit->text());
        // Only the text colour is the field's own; everything else follows the look.
        QPalette p;
        if (!number)
            p.setColor(QPalette::Text, charts::ChartColours::of(palette()).alert);
        edit->setPalette(p);
        box->setChecked(!number);
        m_modified = true;
    });
}

void TfrmScaleTune::adapterChosen(int row)
{
    if (row < 0)
        return;
    if (m_modified)
        ScaleWrite();
    m_adapter = row + 1;
    ScaleRead();
}

bool TfrmScaleTune::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        // A typed point is the decimal comma the numbers are written with.
        auto *edit = qobject_cast<QLineEdit *>(watched);
        auto *key = static_cast<QKeyEvent *>(event);
        if (edit && !edit->isReadOnly() && key->text() == QLatin1String(".")) {
            edit->insert(QStringLiteral(","));
            return true;
        }
    } else if (event->type() == QEvent::KeyRelease) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (!key->isAutoRepeat() && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            close();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TfrmScaleTune::closeEvent(QCloseEvent *event)
{
    if (!m_closing) {
        m_closing = true;
        guarded(failure("FormClose"), [&] {
            if (m_modified)
                ScaleWrite();
            IniFile main(paths::mainIni());
            IniFile::Batch batch(main);
            main.writeInteger(kSection, QStringLiteral("Left"), x());
            main.writeInteger(kSection, QStringLiteral("Top"), y());
            main.writeInteger(kSection, QStringLiteral("Adapter"), ListBox1->currentRow() + 1);
            batch.commit();
            raiseTableRefresh();
        });
        s_instance = nullptr;
    }
    event->accept();
}

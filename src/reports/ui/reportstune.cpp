#include "reportstune.h"

#include "base/generalstatus.h"
#include "base/guarded.h"
#include "base/inifile.h"
#include "base/lang.h"
#include "base/paths.h"
#include "base/placement.h"
#include "reports/reportsini.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>

#include <stdexcept>

namespace {

QPointer<TfrmReportsTune> s_instance;

const QString kSection = QStringLiteral("Reports");
constexpr int kWidth = 420;
constexpr int kHeight = 430;
constexpr int kRowStep = 26;

// [Reports] Left or Top: at most 8 characters, a whole number, else nothing.
std::optional<int> storedCoordinate(const IniFile &main, const char *key)
{
    bool ok = false;
    const int v = main.readString(kSection, QString::fromLatin1(key)).left(8).trimmed().toInt(&ok);
    return ok ? std::optional<int>(v) : std::nullopt;
}

} // namespace

void TfrmReportsTune::open(QWidget *mainWindow)
{
    guarded(QStringLiteral("Exception in Form1::itmReportTuneClick()"), [&] {
        if (s_instance) {
            s_instance->show();
            s_instance->raise();
            s_instance->activateWindow();
            return;
        }
        s_instance = new TfrmReportsTune(mainWindow);
        s_instance->show();
    });
}

TfrmReportsTune *TfrmReportsTune::instance() { return s_instance.data(); }

TfrmReportsTune::TfrmReportsTune(QWidget *mainWindow) : QWidget(mainWindow, Qt::Dialog)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("frmReportsTune"));
    FormCreate();
    status::general(tr2("Настройка печати отчетов", "Configuring Print Reports"));
}

void TfrmReportsTune::FormCreate()
{
    guarded(QStringLiteral("Исключение в frmReportsTune::FormCreate"), [&] {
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
        grpColumns->setGeometry(10, 84, kWidth - 20, 24 + 10 * kRowStep);
        for (int i = 0; i < reports::kSlotCount; ++i) {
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

        setTexts();
        place();
        for (QWidget *w : findChildren<QWidget *>())
            w->installEventFilter(this);

        const IniFile main(paths::mainIni());
        m_number = reports::lastNumber(main);
        cbReportNumber->setCurrentIndex(m_number - 1);
        ReportsParamRead();

        // Connected last, so that filling the window marks nothing modified.
        connect(cbReportNumber, &QComboBox::currentIndexChanged, this, &TfrmReportsTune::numberChosen);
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
        for (int n = 1; n <= 8; ++n)
            m_sensors[size_t(i)]->addItem(tr2("Датчик ", "Gauge ") + QString::number(n));
    }
    btnClose->setText(tr2("Закрыть", "Close"));
}

void TfrmReportsTune::place()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QSize screenSize = screen ? screen->availableGeometry().size() : QSize(1024, 768);
    const IniFile main(paths::mainIni());
    const int left = storedCoordinate(main, "Left").value_or((screenSize.width() - width()) / 2);
    const int top = storedCoordinate(main, "Top").value_or((screenSize.height() - height()) / 2);
    move(clampToScreen({left, top}, size(), screenSize));
}

void TfrmReportsTune::ReportsParamRead()
{
    m_loading = true;
    guarded(QStringLiteral("Исключение в frmReportsTune::ReportsParamRead"), [&] {
        const reports::ReportDescription d = reports::readForWindow(IniFile(paths::reportsIni()), m_number);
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
    m_modified = false;
}

void TfrmReportsTune::ReportsParamWrite()
{
    guarded(QStringLiteral("Исключение в frmReportsTune::ReportsParamWrite"), [&] {
        reports::ReportDescription d;
        d.visible = cbVisible->isChecked();
        d.addComment = cbAddComment->isChecked();
        d.title = edTitle->text();
        for (size_t i = 0; i < d.slots.size(); ++i)
            d.slots[i] = {m_used[i]->isChecked(), m_adapters[i]->currentIndex() + 1, m_sensors[i]->currentIndex() + 1};
        QDir().mkpath(paths::configFolder());
        IniFile ini(paths::reportsIni());
        if (!reports::write(ini, m_number, d))
            throw std::runtime_error("Reports.ini not written");
    });
    m_modified = false;
}

void TfrmReportsTune::markModified()
{
    if (!m_loading)
        m_modified = true;
}

void TfrmReportsTune::numberChosen(int index)
{
    if (index < 0)
        return;
    if (m_modified)
        ReportsParamWrite();
    m_number = index + 1;
    ReportsParamRead();
}

bool TfrmReportsTune::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyRelease) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (!key->isAutoRepeat() && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            close();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TfrmReportsTune::closeEvent(QCloseEvent *event)
{
    guarded(QStringLiteral("Исключение в frmReportsTune::FormClose"), [&] {
        if (m_modified)
            ReportsParamWrite();
        IniFile main(paths::mainIni());
        IniFile::Batch batch(main);
        main.writeInteger(kSection, QStringLiteral("Left"), x());
        main.writeInteger(kSection, QStringLiteral("Top"), y());
        main.writeInteger(kSection, QStringLiteral("LastNumber"), m_number);
        if (!batch.commit())
            throw std::runtime_error("Zarvo32.ini not written");
    });
    event->accept();
}

#include "aliasedit.h"

#include "base/placement.h"
#include "measure/aliases.h"
#include "base/generalstatus.h"
#include "base/inifile.h"
#include "base/lang.h"
#include "base/paths.h"
#include "base/prompter.h"
#include "base/refreshsignals.h"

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
#include <QScrollBar>

#include <algorithm>
#include <stdexcept>

namespace {

QPointer<TfrmAliasEdit> s_instance;

const QString kWindowSection = QStringLiteral("Alias");
const QString kAliasSection = QStringLiteral("Alias");
constexpr int kAdapters = 33;

// Layout of the client area; the name fields stretch with the window.
constexpr int kMargin = 8;
constexpr int kRightColumn = 112;
constexpr int kFieldLeft = 184;
constexpr int kRowStep = 28;
constexpr int kRowHeight = 22;

QString nameKey(int adapter, int k)
{
    return QStringLiteral("A") + QString::number(adapter) + QStringLiteral("D") + QString::number(k);
}

} // namespace

void TfrmAliasEdit::open(QWidget *mainWindow)
{
    try {
        if (s_instance) {
            s_instance->show();
            s_instance->raise();
            s_instance->activateWindow();
            return;
        }
        s_instance = new TfrmAliasEdit(mainWindow);
        s_instance->show();
    } catch (...) {
        reportException(QStringLiteral("Exception in Form1::itmAliasEditClick()"));
    }
}

TfrmAliasEdit *TfrmAliasEdit::instance() { return s_instance.data(); }

TfrmAliasEdit::TfrmAliasEdit(QWidget *mainWindow) : QWidget(mainWindow, Qt::Dialog)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("frmAliasEdit"));
    FormCreate();
    status::general(tr2("Редактирование названий датчиков", "Editing Sensor Names"));
}

void TfrmAliasEdit::FormCreate()
{
    try {
        setWindowTitle(tr2("Редактирование названий датчиков", "Gauge names edit"));

        m_list = new QListWidget(this);
        m_list->setObjectName(QStringLiteral("ListBoxAdapters"));
        for (int n = 1; n <= kAdapters; ++n)
            m_list->addItem(tr2("Модуль ", "Module ") + QString::number(n));
        m_list->installEventFilter(this);

        for (int k = 0; k < 8; ++k) {
            m_labels[size_t(k)] = new QLabel(tr2("Датчик №", "Gauge №") + QString::number(k + 1), this);
            auto *edit = new QLineEdit(this);
            edit->setObjectName(QStringLiteral("EditName") + QString::number(k + 1));
            edit->installEventFilter(this);
            connect(edit, &QLineEdit::textChanged, this, [this] { m_modified = true; });
            m_names[size_t(k)] = edit;
        }
        m_widthLabel = new QLabel(tr2("Ширина ячейки таблицы", "Table cell width"), this);
        m_width = new QScrollBar(Qt::Horizontal, this);
        m_width->setObjectName(QStringLiteral("ScrollBarColWidth"));
        m_width->setRange(30, 150);
        m_width->installEventFilter(this);
        m_widthNumber = new QLabel(this);
        m_widthNumber->setObjectName(QStringLiteral("LabelColWidth"));
        m_close = new QPushButton(tr2("Закрыть", "Close"), this);
        m_close->setObjectName(QStringLiteral("BtnClose"));
        connect(m_close, &QPushButton::clicked, this, &QWidget::close);

        setMinimumSize(kDesignedWidth, kHeight);
        setMaximumSize(kMaxWidth, kHeight);

        const QScreen *screen = QGuiApplication::primaryScreen();
        const QSize screenSize = screen ? screen->availableGeometry().size() : QSize(1024, 768);
        const IniFile main(paths::mainIni());
        resize(main.readInteger(kWindowSection, QStringLiteral("Width"), kDesignedWidth), kHeight);
        const int left = main.readInteger(kWindowSection, QStringLiteral("Left"), (screenSize.width() - width()) / 2);
        const int top = main.readInteger(kWindowSection, QStringLiteral("Top"), (screenSize.height() - height()) / 2);
        move(clampToScreen({left, top}, size(), screenSize));

        m_adapter = std::clamp(main.readInteger(kWindowSection, QStringLiteral("Adapter"), 1), 1, kAdapters);
        m_list->setCurrentRow(m_adapter - 1);

        m_width->setValue(measure::minColumnWidth());
        m_widthNumber->setNum(m_width->value());

        AliasRead();

        // Connected last, so that filling the window stores nothing.
        connect(m_list, &QListWidget::currentRowChanged, this, &TfrmAliasEdit::adapterChosen);
        connect(m_width, &QScrollBar::valueChanged, this, &TfrmAliasEdit::ScrollBarColWidthChange);
    } catch (...) {
        reportException(QStringLiteral("Исключение в frmAliasEdit::FormCreate"));
    }
}

void TfrmAliasEdit::AliasRead()
{
    try {
        const IniFile alias(paths::aliasIni());
        for (int k = 1; k <= 8; ++k)
            m_names[size_t(k - 1)]->setText(alias.readString(kAliasSection, nameKey(m_adapter, k)));
    } catch (...) {
        reportException(QStringLiteral("Исключение в frmAliasEdit::AliasRead"));
    }
    m_modified = false;
}

void TfrmAliasEdit::AliasWrite()
{
    try {
        QDir().mkpath(paths::configFolder());
        IniFile alias(paths::aliasIni());
        IniFile::Batch batch(alias);
        for (int k = 1; k <= 8; ++k)
            alias.writeString(kAliasSection, nameKey(m_adapter, k), m_names[size_t(k - 1)]->text());
        if (!batch.commit())
            throw std::runtime_error("Alias.ini not written");
    } catch (...) {
        reportException(QStringLiteral("Исключение в frmAliasEdit::AliasWrite"));
    }
    m_modified = false;
}

void TfrmAliasEdit::adapterChosen(int row)
{
    if (row < 0)
        return;
    if (m_modified)
        AliasWrite();
    m_adapter = row + 1;
    AliasRead();
}

void TfrmAliasEdit::ScrollBarColWidthChange(int value)
{
    try {
        measure::setMinColumnWidth(value);
        m_widthNumber->setNum(measure::minColumnWidth());
        IniFile main(paths::mainIni());
        if (!main.writeInteger(QStringLiteral("Config"), QStringLiteral("ColWidth"), measure::minColumnWidth()))
            throw std::runtime_error("ColWidth not written");
    } catch (...) {
        reportException(QStringLiteral("Исключение в frmAliasEdit::ScrollBarColWidthChange"));
    }
}

void TfrmAliasEdit::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int w = width();
    m_list->setGeometry(kMargin, kMargin, kRightColumn - 2 * kMargin, kHeight - 2 * kMargin);
    for (int k = 0; k < 8; ++k) {
        const int y = kMargin + k * kRowStep;
        m_labels[size_t(k)]->setGeometry(kRightColumn, y, kFieldLeft - kRightColumn - 2, kRowHeight);
        m_names[size_t(k)]->setGeometry(kFieldLeft, y, w - kFieldLeft - 5, kRowHeight);
    }
    const int y = kMargin + 8 * kRowStep + 6;
    m_widthLabel->setGeometry(kRightColumn, y, w - kRightColumn - 5, kRowHeight);
    m_width->setGeometry(kRightColumn, y + kRowStep, w - kRightColumn - 50, 20);
    m_widthNumber->setGeometry(w - 45, y + kRowStep, 40, 20);
    m_close->setGeometry(w - 88, kHeight - kMargin - 28, 80, 28);
}

bool TfrmAliasEdit::eventFilter(QObject *watched, QEvent *event)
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

void TfrmAliasEdit::closeEvent(QCloseEvent *event)
{
    try {
        if (m_modified)
            AliasWrite();
        IniFile main(paths::mainIni());
        IniFile::Batch batch(main);
        main.writeInteger(kWindowSection, QStringLiteral("Width"), width());
        main.writeInteger(kWindowSection, QStringLiteral("Left"), x());
        main.writeInteger(kWindowSection, QStringLiteral("Top"), y());
        batch.commit();
        raiseTableRefresh();
    } catch (...) {
        reportException(QStringLiteral("Исключение в frmAliasEdit::FormClose"));
    }
    event->accept();
}

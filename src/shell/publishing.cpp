/*
 * Builds and runs the publishing window. open() creates it through the file-scope SingleWindow,
 * and instance() reads the same holder. The constructor builds the grid, fills it from the
 * settings read from the main ini file, and places it centred over the main window, clamped to the
 * screen. OK gathers the trimmed fields and checks them with station::brokerOptions only while
 * publishing is switched on. On a fault it focuses the field at fault and shows publishFaultText;
 * otherwise it stores the settings, runs the stored callback and closes. Exceptions inside
 * FormCreate and btnOkClick go through guarded with their own failure text.
 */
#include "publishing.h"

#include "measure/ui/singlewindow.h"
#include "base/failuretexts.h"
#include "base/generalstatus.h"
#include "base/guarded.h"
#include "base/inifile.h"
#include "base/lang.h"
#include "base/paths.h"
#include "base/placement.h"
#include "base/prompter.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include <stdexcept>

namespace {

// The holder shared by open() and instance(); instance() returns whatever its get() gives.
SingleWindow<TfrmPublishing> s_window;

} // namespace

// Gives each BrokerFault a sentence in the current language. Url, UnreadableFile and Credentials
// append reason; for UnreadableFile that is a path, as btnOkClick matches it against the file
// fields.
QString publishFaultText(station::BrokerFault fault, const QString &reason)
{
    using station::BrokerFault;
    switch (fault) {
    // None produces no text: it leaves the switch and reaches the empty string at the end, as any
    // unlisted value would.
    case BrokerFault::None: break;
    case BrokerFault::Url: return tr2("Адрес брокера: ", "Broker URL: ") + reason;
    case BrokerFault::TlsFilesWithoutTls:
        return tr2("Файлы центра сертификации, сертификата и ключа нужны только брокеру mqtts://",
                   "The CA, certificate and key files go with an mqtts:// broker");
    case BrokerFault::TlsWithoutCa: return tr2("Брокеру mqtts:// нужен файл центра сертификации", "An mqtts:// broker needs a CA file");
    case BrokerFault::CertWithoutKey:
        return tr2("Сертификат клиента и его ключ задаются вместе", "The client certificate and its key go together");
    case BrokerFault::UnreadableFile: return tr2("Не могу прочитать файл ", "Cannot read the file ") + reason;
    case BrokerFault::Credentials: return tr2("Файл учётных данных: ", "Credentials file: ") + reason;
    }
    return QString();
}

void TfrmPublishing::open(QWidget *mainWindow, std::function<void()> stored)
{
    // The lambda captures mainWindow and stored by reference and moves stored into the window only
    // when the factory is called. Any exception from creating the window is reported here rather
    // than passed on to the menu handler.
    try {
        s_window.open([&] { return new TfrmPublishing(mainWindow, std::move(stored)); });
    } catch (...) {
        reportException(failureText("Form1::itmPublishingClick"));
    }
}

TfrmPublishing *TfrmPublishing::instance() { return s_window.get(); }

TfrmPublishing::TfrmPublishing(QWidget *mainWindow, std::function<void()> stored)
    : QWidget(mainWindow, Qt::Dialog), m_stored(std::move(stored))
{
    // Closing the window, by OK, Cancel or the caption button, deletes it together with what was
    // typed.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("frmPublishing"));
    // The constructor calls FormCreate after m_stored is set, and FormCreate calls buildLayout
    // before reading settings, because the fields it fills only exist after buildLayout.
    FormCreate();
}

void TfrmPublishing::FormCreate()
{
    guarded(failureText("frmPublishing::FormCreate"), [&] {
        setWindowTitle(tr2("Публикация", "Publishing"));
        buildLayout();
        // Read afresh each time the window is created, so it shows what was last stored, not what
        // was typed into a window cancelled earlier.
        const station::PublishSettings s = station::readPublishSettings(IniFile(paths::mainIni()));
        cbPublish->setChecked(s.on);
        edUrl->setText(s.url);
        edCredentials->setText(s.credentials);
        edCa->setText(s.ca);
        edCert->setText(s.cert);
        edKey->setText(s.key);
        // Over the main window, whole on its screen.
        const QWidget *main = parentWidget();
        const QScreen *screen = QGuiApplication::primaryScreen();
        // Without a primary screen a 1024x768 area is assumed. Without a parent, the window
        // centres on that area: a 400x300 window goes to (512,384) minus (200,150), which is
        // (312,234), before clamping.
        const QSize area = screen ? screen->availableGeometry().size() : QSize(1024, 768);
        const QPoint centre = main ? main->geometry().center() : QPoint(area.width() / 2, area.height() / 2);
        // The size used here is the one adjustSize gave at the end of buildLayout.
        move(clampToScreen(centre - QPoint(width() / 2, height() / 2), size(), area));
    });
}

// Adds a label, a line edit and a "..." button on one grid row. It casts layout() to QGridLayout,
// so buildLayout must have installed the grid first. The object names join a prefix to name: "Ca"
// gives edCa and btnCa.
QLineEdit *TfrmPublishing::fileField(const char *name, const char *ru, const char *en, int row)
{
    auto *grid = static_cast<QGridLayout *>(layout());
    auto *edit = new QLineEdit(this);
    edit->setObjectName(QStringLiteral("ed") + QLatin1String(name));
    auto *pick = new QPushButton(QStringLiteral("..."), this);
    pick->setObjectName(QStringLiteral("btn") + QLatin1String(name));
    // The button is only as wide as its three dots plus 16 pixels.
    pick->setFixedWidth(pick->fontMetrics().horizontalAdvance(QStringLiteral("...")) + 16);
    const QString title = tr2(ru, en);
    // The edit pointer and the title are captured by value. The dialog starts at the field's
    // current text, and a cancelled dialog (an empty result) leaves the field unchanged.
    connect(pick, &QPushButton::clicked, this, [edit, title] {
        const QString chosen = prompter().openFileName(title, tr2("Все файлы|*.*", "All files|*.*"), edit->text());
        if (!chosen.isEmpty())
            edit->setText(chosen);
    });
    grid->addWidget(new QLabel(title, this), row, 0);
    grid->addWidget(edit, row, 1);
    grid->addWidget(pick, row, 2);
    return edit;
}

void TfrmPublishing::buildLayout()
{
    // Passing this makes the grid the window's layout, which fileField relies on. Row 0 holds the
    // checkbox across three columns, row 1 the URL across columns 1–2, rows 2–5 the file fields,
    // and row 6 the buttons.
    auto *grid = new QGridLayout(this);
    cbPublish = new QCheckBox(tr2("Публиковать показания на брокере MQTT", "Publish the readings to an MQTT broker"), this);
    cbPublish->setObjectName(QStringLiteral("cbPublish"));
    grid->addWidget(cbPublish, 0, 0, 1, 3);
    edUrl = new QLineEdit(this);
    edUrl->setObjectName(QStringLiteral("edUrl"));
    edUrl->setPlaceholderText(QStringLiteral("mqtt://host:1883/prefix"));
    // Wide enough for a sample mqtts URL with a port and a prefix in the current font.
    edUrl->setMinimumWidth(edUrl->fontMetrics().horizontalAdvance(QStringLiteral("mqtts://broker.example.org:8883/laboratory")));
    grid->addWidget(new QLabel(tr2("Адрес брокера", "Broker URL"), this), 1, 0);
    grid->addWidget(edUrl, 1, 1, 1, 2);
    edCredentials = fileField("Credentials", "Файл с именем и паролем", "File with the user name and password", 2);
    edCa = fileField("Ca", "Файл центра сертификации (mqtts)", "Certificate authority file (mqtts)", 3);
    edCert = fileField("Cert", "Сертификат клиента", "Client certificate", 4);
    edKey = fileField("Key", "Ключ клиента", "Client key", 5);

    auto *ok = new QPushButton(tr2("Готово", "OK"), this);
    ok->setObjectName(QStringLiteral("btnOk"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &TfrmPublishing::btnOkClick);
    auto *cancel = new QPushButton(tr2("Отмена", "Cancel"), this);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    // Cancel only closes: nothing is checked or stored.
    connect(cancel, &QPushButton::clicked, this, &QWidget::close);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    grid->addLayout(buttons, 6, 0, 1, 3);
    // Sizes the window here so that FormCreate can centre it using its final size.
    adjustSize();
}

station::PublishSettings TfrmPublishing::fields() const
{
    // Trimming keeps spaces around a pasted path or URL out of both the check and the ini file.
    // The braced values follow the member order of PublishSettings: on, url, credentials, ca,
    // cert, key.
    const auto text = [](const QLineEdit *e) { return e->text().trimmed(); };
    return {cbPublish->isChecked(), text(edUrl), text(edCredentials), text(edCa), text(edCert), text(edKey)};
}

void TfrmPublishing::btnOkClick()
{
    guarded(failureText("frmPublishing::btnOkClick"), [&] {
        const station::PublishSettings s = fields();
        // Switched off, what was typed is kept for later as it is.
        if (s.on) {
            publish::BrokerOptions options;
            QString reason;
            const station::BrokerFault fault = station::brokerOptions(s, options, reason);
            if (fault != station::BrokerFault::None) {
                // Url and Credentials point at their own fields. CertWithoutKey points at
                // whichever of the pair is empty (cert empty gives edCert, otherwise edKey).
                // UnreadableFile compares reason with the CA path, then the cert path, and falls
                // back to the key. Every other fault lands on the CA field.
                QLineEdit *culprit = fault == station::BrokerFault::Url            ? edUrl
                                     : fault == station::BrokerFault::Credentials  ? edCredentials
                                     : fault == station::BrokerFault::CertWithoutKey ? (s.cert.isEmpty() ? edCert : edKey)
                                     : fault == station::BrokerFault::UnreadableFile
                                         ? (reason == s.ca ? edCa : reason == s.cert ? edCert : edKey)
                                         : edCa;
                culprit->setFocus();
                prompter().message(publishFaultText(fault, reason));
                // The window stays open and nothing is stored, so the user can correct the field.
                return;
            }
        }
        IniFile ini(paths::mainIni());
        // A failed write throws, so guarded reports it, and neither the callback nor close runs.
        if (!station::storePublishSettings(ini, s))
            throw std::runtime_error("Zarvo32.ini not written");
        // Runs after the ini file is written and before close.
        if (m_stored)
            m_stored();
        close();
    });
}

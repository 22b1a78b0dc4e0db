/*
 * Runs a single tool window that reads the registrar's screen through station::ScreenRead and
 * shows it in one of four pictures. The layout picks the picture, and the window can save or copy
 * the image automatically. A read begins in BtnGetPictureClick. The reader then signals started,
 * progress, screenRead and finished, which drive readStarted, the progress bar, screenArrived
 * (store the bytes, draw, redraw) and readFinished. Waiting, m_waiting and m_closePending hold
 * back a close until the read and every handler under it have returned. The window also sends
 * remote keypad presses and runs a timed series of PNG shots that the reader times.
 */
#include "screen/ui/screenshots.h"

#include "link/download.h"
#include "link/keypad.h"
#include "screen/screenfiles.h"
#include "station/screenread.h"
#include "base/failuretexts.h"
#include "base/guarded.h"
#include "base/inifile.h"
#include "base/lang.h"
#include "base/paths.h"
#include "base/placement.h"
#include "base/prompter.h"

#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QStyle>
#include <QToolButton>

#include <functional>

using proto::Family;
using namespace screen;

namespace screen {

// One of the window's four pictures: shows its image and reads the screen again when clicked.
class ScreenPicture : public QWidget
{
public:
    // All four pictures are given a callback that starts a new read.
    ScreenPicture(QWidget *parent, const char *name, std::function<void()> clicked)
        : QWidget(parent), m_clicked(std::move(clicked))
    {
        setObjectName(QString::fromLatin1(name));
        setCursor(Qt::PointingHandCursor);
    }
    void setImage(const QImage &image)
    {
        m_image = image;
        update();
    }
    const QImage &image() const { return m_image; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // Drawn unscaled at the top left: applyLayout gives the shown picture exactly its image's
        // size.
        p.drawImage(0, 0, m_image);
    }
    void mousePressEvent(QMouseEvent *e) override
    {
        // Only the left button reads the screen again; other buttons do nothing.
        if (e->button() == Qt::LeftButton)
            m_clicked();
    }

private:
    QImage m_image;
    std::function<void()> m_clicked;
};

} // namespace screen

namespace {

constexpr int kMargin = 8;
constexpr int kGap = 4;
constexpr int kKeyWidth = 40, kKeyHeight = 28;
// FillFileName shortens a name from this character on (1-based), further in at double size.
constexpr int kElideAt = 16, kElideAtDouble = 24;

QSize screenSize()
{
    const QScreen *s = QGuiApplication::primaryScreen();
    // The 1024 x 768 size is used only when Qt reports no primary screen; event() clamps the
    // window to this size.
    return s ? s->availableGeometry().size() : QSize(1024, 768);
}

QString savedText(const QString &name)
{
    return tr2("Образ экрана сохранен в файл \"", "The screen image is saved into a file \"") + name + '"';
}

} // namespace

// QPointer becomes null once the window is deleted; closeEvent and the destructor also clear it.
QPointer<TfrmScreenshot> TfrmScreenshot::s_instance;

// Counts a handler in a read it started; when the last one returns, a close asked for
// meanwhile is carried out (from the event loop, never under the handler).
class TfrmScreenshot::Waiting
{
public:
    // Counts in the constructor and checks in the destructor, so a deferred close runs only after
    // the outermost handler has unwound.
    explicit Waiting(TfrmScreenshot &w) : m_w(w) { ++m_w.m_waiting; }
    ~Waiting()
    {
        if (--m_w.m_waiting == 0 && m_w.m_closePending)
            QTimer::singleShot(0, &m_w, [w = &m_w] { w->close(); });
    }
    Waiting(const Waiting &) = delete;
    Waiting &operator=(const Waiting &) = delete;

private:
    TfrmScreenshot &m_w;
};

// Keeps the window to one instance: a second call brings the existing window forward and reads
// again instead of creating another.
TfrmScreenshot *TfrmScreenshot::open(QWidget *mainWindow, station::ScreenRead &reader, IniFile &mainIni)
{
    if (s_instance) {
        TfrmScreenshot *w = s_instance;
        w->show();
        w->raise();
        w->activateWindow();
        w->BtnGetPictureClick();
        // The read started above can end with the window closed and deleted, which leaves the
        // QPointer null, so it is returned rather than w.
        return s_instance; // null when the window was closed meanwhile
    }
    auto *w = new TfrmScreenshot(mainWindow, reader, mainIni);
    s_instance = w;
    if (mainWindow)
        w->move(mainWindow->geometry().center() - QPoint(w->width() / 2, w->height() / 2));
    w->show();
    return w;
}

TfrmScreenshot *TfrmScreenshot::instance() { return s_instance; }

TfrmScreenshot::TfrmScreenshot(QWidget *mainWindow, station::ScreenRead &reader, IniFile &mainIni)
    : QWidget(mainWindow, Qt::Tool | Qt::MSWindowsFixedSizeDialogHint), m_reader(reader), m_ui(reader.ui()), m_ini(mainIni),
      m_folder(paths::programFolder())
{
    // An accepted close deletes the window, and the QPointer in s_instance then reads null.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("frmScreenshot"));
    Timer1.setSingleShot(true);
    // Timer1 fires once: FormCreate starts it, and Timer1Timer makes the first read after
    // kFirstReadMs.
    Timer1.setInterval(kFirstReadMs);
    connect(&Timer1, &QTimer::timeout, this, &TfrmScreenshot::Timer1Timer);
    connect(&m_reader, &station::ScreenRead::started, this, &TfrmScreenshot::readStarted);
    connect(&m_reader, &station::ScreenRead::progress, this, [this](int blocks) { pbRead->setValue(blocks); });
    connect(&m_reader, &station::ScreenRead::screenRead, this, &TfrmScreenshot::screenArrived);
    connect(&m_reader, &station::ScreenRead::finished, this, &TfrmScreenshot::readFinished);
    connect(&m_reader, &station::ScreenRead::seriesShot, this, &TfrmScreenshot::seriesShot);
    connect(&m_reader, &station::ScreenRead::seriesLost, this,
            [this] { stopSeries(tr2("прибор отключен", "the instrument is disconnected")); });
    createControls();
    FormCreate();
}

TfrmScreenshot::~TfrmScreenshot()
{
    if (s_instance == this)
        s_instance = nullptr;
}

void TfrmScreenshot::createControls()
{
    // The order is LCD single, LCD double, TFT single, TFT double, which matches the index (tft ?
    // 2 : 0) + (twice ? 1 : 0) used in applyLayout and chooseLayout.
    m_pictures = {new ScreenPicture(this, "Image128x64", [this] { BtnGetPictureClick(); }),
                  new ScreenPicture(this, "Image2x128x64", [this] { BtnGetPictureClick(); }),
                  new ScreenPicture(this, "Image240x320", [this] { BtnGetPictureClick(); }),
                  new ScreenPicture(this, "Image2x240x320", [this] { BtnGetPictureClick(); })};
    auto named = [](QWidget *w, const char *name) {
        w->setObjectName(QString::fromLatin1(name));
        return w;
    };
    lblFileName = static_cast<QLabel *>(named(new QLabel(this), "lblFileName"));
    cbDouble = static_cast<QCheckBox *>(named(new QCheckBox(this), "cbDouble"));
    cbAutoInc = static_cast<QCheckBox *>(named(new QCheckBox(this), "cbAutoInc"));
    BtnGetPicture = static_cast<QPushButton *>(named(new QPushButton(this), "BtnGetPicture"));
    BtnPenColor = static_cast<QPushButton *>(named(new QPushButton(this), "BtnPenColor"));
    BtnBackgroundColor = static_cast<QPushButton *>(named(new QPushButton(this), "BtnBackgroundColor"));
    BtnCopy = static_cast<QPushButton *>(named(new QPushButton(this), "BtnCopy"));
    cbAutoCopy = static_cast<QCheckBox *>(named(new QCheckBox(this), "cbAutoCopy"));
    BtnSave = static_cast<QPushButton *>(named(new QPushButton(this), "BtnSave"));
    cbAutoSave = static_cast<QCheckBox *>(named(new QCheckBox(this), "cbAutoSave"));
    cbFileType = static_cast<QComboBox *>(named(new QComboBox(this), "cbFileType"));
    // The item order bmp, jpg, png follows FileType's Bmp, Jpeg, Png, so the combo index and the
    // enum value are the same number.
    cbFileType->addItems({QStringLiteral("*.bmp"), QStringLiteral("*.jpg"), QStringLiteral("*.png")});
    cbSeries = static_cast<QCheckBox *>(named(new QCheckBox(this), "cbSeries"));
    edSeriesInterval = static_cast<QLineEdit *>(named(new QLineEdit(this), "edSeriesInterval"));
    lblSeriesUnit = static_cast<QLabel *>(named(new QLabel(this), "lblSeriesUnit"));
    lblSeriesCounts = static_cast<QLabel *>(named(new QLabel(this), "lblSeriesCounts"));
    BtnDelete = static_cast<QPushButton *>(named(new QPushButton(this), "BtnDelete"));
    BtnClose = static_cast<QPushButton *>(named(new QPushButton(this), "BtnClose"));
    pbRead = static_cast<QProgressBar *>(named(new QProgressBar(this), "pbRead"));
    pbRead->setTextVisible(false);
    pbRead->hide();
    BtnCancel = static_cast<QPushButton *>(named(new QPushButton(this), "BtnCancel"));
    BtnCancel->hide();
    PanelKeypad = named(new QWidget(this), "PanelKeypad");
    for (const keypad::ButtonInfo &b : keypad::buttons()) {
        // The key's index is its position in keypad::buttons(), found from its address in that
        // sequence; ButtonGaugeClick gets the same index back.
        const int i = int(&b - keypad::buttons().data());
        auto *key = new QToolButton(PanelKeypad);
        key->setObjectName(QString::fromLatin1(b.name));
        key->setText(QString::fromUtf8(b.caption));
        key->setCheckable(b.button == keypad::Button::Alt);
        key->setGeometry(b.column * (kKeyWidth + kGap), b.row * (kKeyHeight + kGap), kKeyWidth, kKeyHeight);
        connect(key, &QToolButton::clicked, this, [this, i] { ButtonGaugeClick(i); });
        m_keys[size_t(i)] = key;
    }
    // Three columns and four rows of keys: 3 * 40 + 2 * 4 = 128 wide and 4 * 28 + 3 * 4 = 124
    // tall. applyLayout uses this width for the column beside it.
    PanelKeypad->setFixedSize(3 * kKeyWidth + 2 * kGap, 4 * kKeyHeight + 3 * kGap);

    // The check boxes use clicked, which Qt emits only on user action, so setChecked in FormCreate
    // and chooseLayout does not reach these handlers.
    connect(cbDouble, &QCheckBox::clicked, this, &TfrmScreenshot::cbDoubleClick);
    connect(cbAutoInc, &QCheckBox::clicked, this, &TfrmScreenshot::cbAutoIncClick);
    connect(cbAutoCopy, &QCheckBox::clicked, this, &TfrmScreenshot::cbAutoCopyClick);
    connect(cbAutoSave, &QCheckBox::clicked, this, &TfrmScreenshot::cbAutoSaveClick);
    // currentIndexChanged also fires on the programmatic setCurrentIndex in FormCreate; m_loading
    // stops that call from storing.
    connect(cbFileType, &QComboBox::currentIndexChanged, this, &TfrmScreenshot::cbFileTypeChange);
    connect(BtnGetPicture, &QPushButton::clicked, this, [this] { BtnGetPictureClick(); });
    connect(BtnPenColor, &QPushButton::clicked, this, &TfrmScreenshot::BtnPenColorClick);
    connect(BtnBackgroundColor, &QPushButton::clicked, this, &TfrmScreenshot::BtnBackgroundColorClick);
    connect(BtnCopy, &QPushButton::clicked, this, &TfrmScreenshot::BtnCopyClick);
    connect(BtnSave, &QPushButton::clicked, this, &TfrmScreenshot::BtnSaveClick);
    connect(BtnDelete, &QPushButton::clicked, this, &TfrmScreenshot::BtnDeleteClick);
    // Closing goes through closeEvent, which may put the close off until a running read ends.
    connect(BtnClose, &QPushButton::clicked, this, &QWidget::close);
    // The main window's Cancel: the read ends with the "Cancel button pressed" box.
    connect(BtnCancel, &QPushButton::clicked, this, [this] { m_reader.cancel(); });
    connect(cbSeries, &QCheckBox::clicked, this, &TfrmScreenshot::cbSeriesClick);
    connect(edSeriesInterval, &QLineEdit::editingFinished, this, &TfrmScreenshot::seriesIntervalEdited);
}

void TfrmScreenshot::setTexts()
{
    setWindowTitle(tr2("Экран прибора", "Screenshot"));
    cbDouble->setText(tr2("Двойной размер", "Double size"));
    cbAutoInc->setText(tr2("Счетчик в имени файла", "Counter in file name"));
    BtnGetPicture->setText(tr2("Считать образ экрана", "Consider the image of the screen"));
    BtnDelete->setText(tr2("Удалить файл(ы) образов", "Delete screenshot(s)"));
    BtnPenColor->setText(tr2("Цвет чернил", "Ink color"));
    BtnBackgroundColor->setText(tr2("Цвет фона", "Background"));
    BtnCopy->setText(tr2("Копирование в буфер", "Copy to Clipboard"));
    cbAutoCopy->setText(tr2("Авто", "Auto"));
    BtnSave->setText(tr2("Запись в файл...", "Write to file..."));
    cbAutoSave->setText(tr2("Авто", "Auto"));
    BtnClose->setText(tr2("Закрыть", "Close"));
    BtnCancel->setText(tr2("Отмена", "Cancel"));
    cbSeries->setText(tr2("Серия каждые", "Series every"));
    lblSeriesUnit->setText(tr2("с", "s"));
    // tr2 picks the Russian or English text by the current language, so every text is set here in
    // one place.
    const QString pictureHint = tr2("Щелчок считывает экран снова", "A click reads the screen again");
    for (ScreenPicture *p : m_pictures)
        p->setToolTip(pictureHint);
    edSeriesInterval->setToolTip(tr2("Секунды от 5 до 86400", "Seconds from 5 to 86400"));
}

void TfrmScreenshot::FormCreate()
{
    guarded(failureText("frmScreenshot::FormCreate"), [&] {
        // While m_loading is set, handlers called during setup apply values but do not write them
        // back to the settings file.
        m_loading = true;
        setTexts();
        // Marking every type and size as saved keeps FileAutoSave from writing before an image
        // exists.
        m_saved.fill(true); // nothing is saved before the first screen arrives
        m_imagePresent = false;
        m_copied = false;
        m_settings = ScreenshotSettings::read(m_ini);
        cbDouble->setChecked(m_settings.doubleSize);
        // Without a connection the firmware date is 0, so the first layout never has the keypad.
        chooseLayout(m_reader.family(), m_reader.connected() ? m_reader.firmwareDate() : 0);
        tellDoubleRefused();
        cbAutoInc->setChecked(m_settings.autoInc);
        cbFileType->setCurrentIndex(int(m_settings.fileType));
        // setCurrentIndex emits no signal when the index is already 0 (Bmp), so the type is
        // applied by an explicit call.
        cbFileTypeChange(); // applied, not stored
        cbAutoCopy->setChecked(m_settings.autoCopy);
        cbAutoSave->setChecked(m_settings.autoSave);
        edSeriesInterval->setText(QString::number(m_settings.seriesInterval));
        showSeriesCounts();
    });
    // Cleared after guarded returns, so it does not depend on the setup steps all finishing.
    m_loading = false;
    // The first read begins only after kFirstReadMs, once the window has been shown.
    Timer1.start();
}

namespace {
// Set through setScreenArea; while it is null, chooseLayout uses the window's screen's available
// area.
QRect s_screenArea;
constexpr int kFrameEdges = 8; // a window manager's borders above and below, taken when unknown
} // namespace

void TfrmScreenshot::setScreenArea(const QRect &area) { s_screenArea = area; }

// Records the family and date so that redraw can lay out again later without a new screen.
void TfrmScreenshot::chooseLayout(Family family, int firmwareDate)
{
    m_family = family;
    m_firmwareDate = firmwareDate;
    m_layout = layoutFor(family, m_settings.doubleSize, firmwareDate);
    // applyLayout fixes the window size, so height() below is already the double layout's height.
    applyLayout();
    if (m_layout.twice) {
        // A double size taller than the screen would put the buttons out of reach: the single
        // size stays. Before the window manager has framed the window, its title bar is taken
        // at the style's height.
        const QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen();
        // An explicitly set area wins; with no screen at all the QRect stays invalid and double
        // size is never refused.
        const QRect area = !s_screenArea.isNull() ? s_screenArea : s ? s->availableGeometry() : QRect();
        // Once the window manager has framed the visible window, the real frame height is used;
        // before that it is the title-bar metric plus kFrameEdges.
        const int frame = isVisible() && frameGeometry().height() > height()
                              ? frameGeometry().height() - height()
                              : style()->pixelMetric(QStyle::PM_TitleBarHeight) + kFrameEdges;
        // For example, a window of 700 plus a frame of 30 on an available height of 720 is
        // refused: 730 > 720.
        if (area.isValid() && height() + frame > area.height()) {
            m_settings.doubleSize = false;
            // Keeps any signal from the programmatic setChecked away from its handlers.
            const QSignalBlocker quiet(cbDouble);
            cbDouble->setChecked(false);
            m_layout = layoutFor(family, false, firmwareDate);
            applyLayout();
            // tellDoubleRefused reports this at the end of redraw or FormCreate, so it follows the
            // auto-save and auto-copy messages.
            m_doubleRefused = true; // said once the automatic save and copy have said theirs
        }
    }
    // The picture in use shows the last image (before any, an empty one).
    m_picture = m_layout.tft ? drawTft(reinterpret_cast<const uint8_t *>(m_tft.constData()), size_t(m_tft.size()), m_layout.twice)
                             : drawLcd(m_lcd, m_layout.twice, m_settings.ink, m_settings.background);
    m_pictures[size_t((m_layout.tft ? 2 : 0) + (m_layout.twice ? 1 : 0))]->setImage(m_picture);
}

void TfrmScreenshot::applyLayout()
{
    const Layout &l = m_layout;
    const int width = l.clientWidth;
    // Picture sizes include the frame: 132 x 68 or 264 x 136 for LCD, and 244 x 324 or 488 x 648
    // for TFT.
    const QSize pictureSize = l.tft ? tftPictureSize(l.twice) : lcdPictureSize(l.twice);
    ScreenPicture *shown = m_pictures[size_t((l.tft ? 2 : 0) + (l.twice ? 1 : 0))];
    for (ScreenPicture *p : m_pictures)
        p->setVisible(p == shown);
    shown->setGeometry((width - pictureSize.width()) / 2, kMargin, pictureSize.width(), pictureSize.height());

    const int rowH = std::max(24, fontMetrics().height() + 10);
    const int top = kMargin + pictureSize.height() + kMargin;
    const int keypadW = PanelKeypad->width();
    // With the keypad, the column gives up the keypad's width and one more margin. For example, a
    // width of 320 gives 320 - 24 - 128 = 168.
    const int colW = l.keypad ? width - 3 * kMargin - keypadW : width - 2 * kMargin;
    PanelKeypad->setVisible(l.keypad);
    PanelKeypad->move(width - kMargin - keypadW, top);
    BtnPenColor->setVisible(l.colorButtons);
    BtnBackgroundColor->setVisible(l.colorButtons);

    int y = top;
    // One row of the column: widgets side by side in the given shares of its width.
    auto row = [&](std::initializer_list<std::pair<QWidget *, double>> items) {
        int x = kMargin;
        // The last widget takes whatever room is left, so rounding never leaves a gap. With colW
        // 214, room is 210, pbRead gets int(210 * 0.65) = 136 and BtnCancel gets 74.
        const int room = colW - kGap * (int(items.size()) - 1);
        int left = room;
        int n = 0;
        for (auto [w, share] : items) {
            const int wWidth = ++n == int(items.size()) ? left : int(room * share);
            w->setGeometry(x, y, wWidth, rowH);
            x += wWidth + kGap;
            left -= wWidth;
        }
        y += rowH + kGap;
    };
    row({{lblFileName, 1.0}});
    row({{cbDouble, 1.0}});
    row({{cbAutoInc, 1.0}});
    // The read's progress and Cancel take the read button's row while it runs.
    const int readRow = y;
    row({{pbRead, 0.65}, {BtnCancel, 0.35}});
    // Going back to readRow puts BtnGetPicture on the same row; readStarted and readFinished swap
    // which of them is visible.
    y = readRow;
    row({{BtnGetPicture, 1.0}});
    if (l.colorButtons)
        row({{BtnPenColor, 0.5}, {BtnBackgroundColor, 0.5}});
    // The file type has a row of its own: beside "Запись в файл..." and "Авто" it left neither
    // of them room for its whole text.
    row({{BtnCopy, 0.7}, {cbAutoCopy, 0.3}});
    row({{BtnSave, 0.7}, {cbAutoSave, 0.3}});
    row({{cbFileType, 1.0}});
    row({{cbSeries, 0.6}, {edSeriesInterval, 0.25}, {lblSeriesUnit, 0.15}});
    row({{lblSeriesCounts, 1.0}});
    row({{BtnDelete, 1.0}});
    row({{BtnClose, 1.0}});
    // Removes the last row's trailing gap; when the keypad reaches lower than the column, its
    // bottom sets the height instead.
    const int bottom = std::max(y - kGap, l.keypad ? top + PanelKeypad->height() : 0) + kMargin;
    // The size is fixed, so the window cannot be resized and the layout alone sets its height.
    setFixedSize(width, bottom);
}

// ---------------------------------------------------------------- the screen request

TfrmScreenshot::ReadOutcome TfrmScreenshot::BtnGetPictureClick()
{
    ReadOutcome outcome = ReadOutcome::Failed;
    guarded(failureText("frmScreenshot::BtnGetPictureClick"), [&] {
        // Lives for the whole handler, so a close asked for during the read waits until this
        // handler returns.
        Waiting waiting(*this);
        m_ended.reset();
        switch (m_reader.start()) {
        case station::ScreenRead::Start::NotConnected: outcome = ReadOutcome::NotConnected; break;
        case station::ScreenRead::Start::Busy: outcome = ReadOutcome::Busy; break;
        // When readFinished has already run before start() returned, m_ended holds Read or Failed;
        // otherwise the read is still running.
        case station::ScreenRead::Start::Began: outcome = m_ended.value_or(ReadOutcome::Running); break;
        }
    });
    return outcome;
}

void TfrmScreenshot::readStarted(int blocks)
{
    BtnGetPicture->setEnabled(false);
    BtnClose->setEnabled(false);
    PanelKeypad->setEnabled(false);
    // An LCD screen comes in one answer: the bar only shows that the read runs.
    pbRead->setRange(0, blocks);
    pbRead->setValue(0);
    BtnGetPicture->hide();
    pbRead->show();
    BtnCancel->show();
}

void TfrmScreenshot::screenArrived(const station::Screen &screen)
{
    // Once a close is pending, an arriving screen changes neither the image nor the state.
    if (m_closePending)
        return;
    // The new image is unsaved in every file type and size, and not yet copied.
    m_saved.fill(false);
    m_copied = false;
    m_imagePresent = true;
    if (screen.family == Family::TFT)
        m_tft = screen.bytes;
    else
        m_lcd = FillLCDMatrix(reinterpret_cast<const uint8_t *>(screen.bytes.constData()), size_t(screen.bytes.size()));
    // The arriving screen's family and firmware can change the layout, including whether the
    // keypad is shown.
    chooseLayout(screen.family, screen.firmwareDate);
    redraw();
}

void TfrmScreenshot::readFinished(bool read)
{
    pbRead->hide();
    BtnCancel->hide();
    BtnGetPicture->show();
    BtnGetPicture->setEnabled(true);
    BtnClose->setEnabled(true);
    PanelKeypad->setEnabled(true);
    if (isVisible())
        BtnGetPicture->setFocus();
    // Read is reported only for a successful read with no close pending; BtnGetPictureClick
    // returns this when the read ends before start() does.
    m_ended = read && !m_closePending ? ReadOutcome::Read : ReadOutcome::Failed;
    // A close that waited for the read and has no handler left under it.
    if (m_closePending && m_waiting == 0)
        QTimer::singleShot(0, this, [this] { close(); });
}

void TfrmScreenshot::Timer1Timer()
{
    Timer1.stop();
    BtnGetPictureClick();
}

void TfrmScreenshot::redraw()
{
    guarded(m_layout.tft ? failureText("Screenshot::RepaintTFTScreenShot")
                         : failureText("Screenshot::RepaintLCDScreenShot"),
            [&] {
                // Lays out and redraws again, so changes to colour, zoom or automatic options show
                // before saving and copying.
                chooseLayout(m_family, m_firmwareDate);
                if (cbAutoSave->isChecked())
                    FileAutoSave();
                // Before the first screen there is nothing to copy: the clipboard stays the user's.
                if (cbAutoCopy->isChecked() && !m_copied && m_imagePresent)
                    AutoCopy();
                tellDoubleRefused();
            });
}

void TfrmScreenshot::tellDoubleRefused()
{
    // std::exchange reports the refusal once and clears the flag in the same step.
    if (std::exchange(m_doubleRefused, false))
        m_ui.generalStatus(tr2("Двойной размер не помещается на экране: оставлен обычный",
                               "The double size does not fit the screen: the single size is kept"));
}

// Gives one slot for each file type and size, 0 to 5. Png at double size is 2 * 2 + 1 = 5, so
// after a zoom change auto-save also writes the other size.
int TfrmScreenshot::savedIndex() const { return int(m_settings.fileType) * 2 + (m_layout.twice ? 1 : 0); }

void TfrmScreenshot::FileAutoSave()
{
    guarded(failureText("Screenshot::FileAutoSave"), [&] {
        if (m_saved[size_t(savedIndex())])
            return;
        QString name;
        guarded(failureText("frmScreenshot::GenerateFileName"),
                [&] { name = autoSaveName(m_folder, m_settings.fileType, cbAutoInc->isChecked()); });
        QString saved;
        // An empty name or a failed save leaves the slot unsaved, so the next redraw tries again.
        if (name.isEmpty() || !SaveToFile(name, saved))
            return;
        FillFileName(saved);
        m_saved[size_t(savedIndex())] = true;
        m_ui.generalStatus(savedText(saved));
    });
}

bool TfrmScreenshot::SaveToFile(const QString &name, QString &saved)
{
    bool ok = false;
    guarded(failureText("Screenshot::SaveToFile"), [&] {
        // saved gets the final name with its extension even when writing fails, so the error
        // message can name that file.
        saved = nameWithExtension(name, m_settings.fileType);
        const QString error = savePicture(m_picture, saved, m_settings.fileType);
        if (!error.isEmpty()) {
            m_ui.generalStatus(tr2("Не удается записать образ экрана в файл \"", "Cannot save the screen image into the file \"")
                               + saved + QStringLiteral("\": ") + error);
            return;
        }
        ok = true;
    });
    return ok;
}

void TfrmScreenshot::AutoCopy()
{
    guarded(failureText("Screenshot::AutoCopy"), [&] {
        copyPicture();
        m_copied = true;
    });
}

void TfrmScreenshot::copyPicture()
{
    QGuiApplication::clipboard()->setImage(m_picture);
    m_ui.generalStatus(tr2("Образ экрана сохранен в буфер обмена", "The screen image is saved to the clipboard"));
}

void TfrmScreenshot::BtnCopyClick() { guarded(failureText("Screenshot::BtnCopyClick"), [&] { copyPicture(); }); }

void TfrmScreenshot::FillFileName(const QString &name)
{
    guarded(failureText("Screenshot::FillFileName"), [&] {
        const QFontMetrics fm = lblFileName->fontMetrics();
        // The label's left offset is taken as the right margin too, and the name is shortened to
        // fit that room.
        const int room = width() - 2 * lblFileName->x();
        lblFileName->setText(elideFileName(name, room, m_layout.twice ? kElideAtDouble : kElideAt,
                                           [&](const QString &s) { return fm.horizontalAdvance(s); }));
        lblFileName->setToolTip(name);
    });
}

// ---------------------------------------------------------------- switches and buttons

void TfrmScreenshot::cbDoubleClick()
{
    guarded(failureText("Screenshot::cbDoubleClick"), [&] {
        m_settings.doubleSize = cbDouble->isChecked();
        // The height and position from before the change are kept to move the window afterwards.
        const int before = height();
        const QPoint at = pos();
        hide();
        // Resetting m_copied lets auto-copy put the picture at its new size on the clipboard.
        m_copied = false;
        redraw(); // a double size that does not fit is refused here
        if (!m_loading)
            storeDouble(m_ini, m_settings.doubleSize);
        // Half the height change up (or down), never above the top of the screen: it stays centred.
        const QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen();
        const int screenTop = s ? s->availableGeometry().top() : 0;
        // For example, growing from 400 to 700 moves the window up 150, but never above the
        // screen's available top.
        move(at.x(), std::max(screenTop, at.y() - (height() - before) / 2));
        show();
    });
}

void TfrmScreenshot::cbAutoIncClick()
{
    guarded(failureText("Screenshot::cbAutoIncClick"), [&] {
        m_settings.autoInc = cbAutoInc->isChecked();
        if (!m_loading)
            storeAutoInc(m_ini, m_settings.autoInc);
    });
}

void TfrmScreenshot::cbAutoCopyClick()
{
    guarded(failureText("Screenshot::cbAutoCopyClick"), [&] {
        m_settings.autoCopy = cbAutoCopy->isChecked();
        if (!m_loading)
            storeAutoCopy(m_ini, m_settings.autoCopy);
        // Turning auto-copy on copies the current picture at once through redraw, since m_copied
        // is reset.
        m_copied = false;
        redraw();
    });
}

void TfrmScreenshot::cbAutoSaveClick()
{
    guarded(failureText("Screenshot::cbAutoSaveClick"), [&] {
        m_settings.autoSave = cbAutoSave->isChecked();
        if (!m_loading)
            storeAutoSave(m_ini, m_settings.autoSave);
        // Turning auto-save on saves the current image now, unless it is already saved in this
        // type and size.
        redraw();
    });
}

void TfrmScreenshot::cbFileTypeChange()
{
    guarded(failureText("frmScreenshot::cbFileTypeChange"), [&] {
        // The clamp keeps the index within the enum: -1 from an empty combo becomes Bmp.
        m_settings.fileType = FileType(std::clamp(cbFileType->currentIndex(), 0, 2));
        if (!m_loading)
            storeFileType(m_ini, m_settings.fileType);
    });
}

void TfrmScreenshot::chooseColor(QRgb &color, bool ink, failures::Handler failure)
{
    guarded(failureText(failure), [&] {
        // color refers to m_settings.ink or m_settings.background, so the chosen value takes
        // effect in the redraw below.
        const std::optional<unsigned> chosen = prompter().chooseColor(rgbValue(color));
        if (!chosen)
            return; // cancelled: nothing changes
        color = fromRgbValue(*chosen);
        // m_saved is left as it is, so an image already saved in this type and size is not saved
        // again with the new colours.
        m_copied = false;
        redraw();
        if (ink)
            storeInk(m_ini, color);
        else
            storeBackground(m_ini, color);
    });
}

void TfrmScreenshot::BtnPenColorClick() { chooseColor(m_settings.ink, true, "Screenshot::BtnPenColorClick"); }

void TfrmScreenshot::BtnBackgroundColorClick()
{
    chooseColor(m_settings.background, false, "Screenshot::BtnBackgroundColorClick");
}

void TfrmScreenshot::BtnSaveClick()
{
    guarded(failureText("Screenshot::BtnSaveClick"), [&] {
        QString folder = m_settings.lastReadPath;
        // The last folder is used only while it still exists as a folder; otherwise the program
        // folder is offered.
        if (folder.isEmpty() || !QFileInfo(folder).isDir())
            folder = m_folder;
        if (!folder.endsWith('/'))
            folder += '/';
        const QString chosen = prompter().saveFileName(tr2("Запись образа экрана в файл", "Write the screen image to a file"),
                                                       fileFilter(m_settings.fileType),
                                                       folder + QStringLiteral("Screenshot") + extension(m_settings.fileType));
        if (chosen.isEmpty())
            return;
        QString saved;
        if (!SaveToFile(chosen, saved))
            return;
        // The folder of the file actually written is remembered, not the folder that was typed.
        m_settings.lastReadPath = QFileInfo(saved).absolutePath();
        storeLastReadPath(m_ini, m_settings.lastReadPath);
        // The name the picture went to (the extension rule may have changed what was typed).
        m_ui.generalStatus(savedText(saved));
    });
}

void TfrmScreenshot::BtnDeleteClick()
{
    guarded(failureText("Screenshot::BtnDeleteClick"), [&] {
        // The dialog's default answer is No, so anything other than an explicit Yes deletes
        // nothing.
        if (prompter().ask(Prompter::Exclamation, tr2("Удалить файл(ы) образа экрана?", "Delete screenshot(s)?"),
                           Prompter::Yes | Prompter::No, Prompter::No)
            != Prompter::Yes)
            return;
        Deleted deleted;
        guarded(failureText("Screenshot::DeleteFindFiles"), [&] { deleted = deleteScreenshotFiles(m_folder); });
        m_ui.generalStatus(deleted.found > 0 ? tr2("Файлы образа экрана удалены", "The screenshot files have been deleted")
                                             : tr2("Нет файлов образа экрана для удаления", "There are no screen image files to delete"));
        lblFileName->clear();
        lblFileName->setToolTip(QString());
    });
}

void TfrmScreenshot::ButtonGaugeClick(int index)
{
    guarded(failureText("Screenshot::ButtonGaugeClick"), [&] {
        const keypad::ButtonInfo &b = keypad::buttons()[size_t(index)];
        // keypad::press combines the key with the Alt state. The Alt button's checked mark then
        // mirrors the new state, and a press without a code sends nothing.
        const keypad::Press press = keypad::press(b.button, m_altDown);
        m_altDown = press.altDown;
        m_keys[size_t(keypad::Button::Alt)]->setChecked(m_altDown);
        if (!press.code)
            return;
        m_reader.pressKey(*press.code); // the screen it redraws comes as a read's signals
    });
}

// ---------------------------------------------------------------- window events

bool TfrmScreenshot::event(QEvent *e)
{
    if (e->type() == QEvent::WindowActivate) {
        // FormActivate: a window with an edge off the screen comes back onto it.
        const QPoint at = clampToScreen(pos(), frameGeometry().size(), screenSize());
        if (at != pos())
            move(at);
    }
    return QWidget::event(e);
}

void TfrmScreenshot::closeEvent(QCloseEvent *e)
{
    // While a read runs or a handler that started one is still on the stack, the close is put off
    // and runs again later from readFinished or Waiting.
    if (m_waiting > 0 || m_reader.reading()) {
        // Not under the handler that started the read: the read is cancelled (the user closed
        // the window, not pressed Cancel: no box says so) and the close follows it.
        m_closePending = true;
        m_reader.abandon();
        e->ignore();
        return;
    }
    m_reader.abandon(); // a key's read not yet begun
    stopSeries(tr2("окно закрыто", "the window was closed"));
    Timer1.stop();
    // Disabled so no button click reaches the window between the accepted close and its deletion.
    for (QWidget *w : findChildren<QPushButton *>())
        w->setEnabled(false);
    if (s_instance == this)
        s_instance = nullptr;
    // Accepting triggers WA_DeleteOnClose, so the window is deleted afterwards.
    e->accept();
}

// ---------------------------------------------------------------- the series

void TfrmScreenshot::showSeriesCounts()
{
    lblSeriesCounts->setText(tr2("Снято: %1, пропущено: %2", "Captured: %1, skipped: %2").arg(m_captured).arg(m_skipped));
}

void TfrmScreenshot::seriesIntervalEdited()
{
    const std::optional<int> seconds = seriesIntervalFrom(edSeriesInterval->text());
    if (!seconds) {
        m_ui.generalStatus(tr2("Интервал серии - целое число секунд от 5 до 86400",
                               "The series interval is a whole number of seconds from 5 to 86400"));
        // Invalid text is replaced by the last valid interval and nothing is stored.
        edSeriesInterval->setText(QString::number(m_settings.seriesInterval));
        return;
    }
    // An unchanged interval is not written again.
    if (*seconds == m_settings.seriesInterval)
        return;
    m_settings.seriesInterval = *seconds;
    storeSeriesInterval(m_ini, *seconds);
}

void TfrmScreenshot::cbSeriesClick()
{
    guarded(failureText("Screenshot::cbSeriesClick"), [&] {
        if (cbSeries->isChecked())
            startSeries();
        else
            stopSeries(tr2("выключена", "switched off"));
    });
}

void TfrmScreenshot::startSeries()
{
    // Takes in an interval that was typed but not yet confirmed, so the series uses what the field
    // shows.
    seriesIntervalEdited();
    auto refuse = [&](const QString &why) {
        cbSeries->setChecked(false);
        m_ui.generalStatus(tr2("Серия образов экрана не начата: ", "The screenshot series has not started: ") + why);
    };
    // The refusal unchecks the box again, so a series that never started is never shown as
    // running.
    if (!m_reader.connected())
        return refuse(tr2("прибор не подключен", "the instrument is not connected"));
    m_seriesStart = QDateTime::currentDateTime();
    m_seriesFolder = seriesFolder(m_folder, m_seriesStart);
    if (!QDir().mkpath(m_seriesFolder))
        return refuse(tr2("не удается создать папку ", "cannot create the folder ") + m_seriesFolder);
    m_captured = m_skipped = 0;
    m_seriesOn = true;
    showSeriesCounts();
    m_ui.generalStatus(tr2("Серия образов экрана каждые %1 с в папку ", "Screenshot series every %1 s into ")
                           .arg(m_settings.seriesInterval)
                       + m_seriesFolder);
    // Milliseconds: the longest interval, 86400 s, gives 86,400,000, which still fits an int.
    m_reader.startSeries(m_settings.seriesInterval * 1000);
}

void TfrmScreenshot::stopSeries(const QString &why)
{
    // Every way of stopping goes through here, and a series that is not running is left alone with
    // no message.
    if (!m_seriesOn)
        return;
    m_seriesOn = false;
    m_reader.stopSeries();
    cbSeries->setChecked(false);
    m_ui.generalStatus(tr2("Серия образов экрана остановлена (%1): снято %2, пропущено %3",
                           "Screenshot series stopped (%1): %2 captured, %3 skipped")
                           .arg(why)
                           .arg(m_captured)
                           .arg(m_skipped));
}

void TfrmScreenshot::seriesShot(bool read)
{
    guarded(failureText("Screenshot::seriesTick"), [&] {
        // The capture time is taken first, so the file's time is as close as possible to when the
        // shot signal arrived.
        const QDateTime captured = QDateTime::currentDateTime();
        if (!m_seriesOn)
            return;
        if (read) {
            // File numbers start at 1: the first shot is numbered m_captured + 1 = 1.
            const QString path = m_seriesFolder + seriesFileName(m_captured + 1);
            const QString error = savePicture(m_picture, path, FileType::Png, captured);
            if (!error.isEmpty())
                return stopSeries(tr2("не удается записать ", "cannot write ") + path + QStringLiteral(": ") + error);
            ++m_captured;
            if (m_captured >= kSeriesMaxFiles) {
                // The counts are shown before stopping, so the label holds the final number.
                showSeriesCounts();
                return stopSeries(tr2("достигнуто %1 образов", "%1 screenshots reached").arg(kSeriesMaxFiles));
            }
        } else {
            // A shot whose read failed only counts as skipped; the series goes on.
            ++m_skipped;
        }
        showSeriesCounts();
    });
}

// TfrmScreenshot: the registrar's screen in a small tool window. It asks the station's screen
// read for the screen (one second after opening, on its button, on a click on the picture,
// after a key of its keypad) and draws what comes back at single or double size, saves it as
// BMP, JPEG or PNG (by hand or automatically after every read, optionally with a counter in
// the name), copies it to the clipboard (by hand or automatically), deletes saved screen
// files, and takes a series of screens into numbered PNG files.
//
// A read shows its progress and a Cancel in the window itself, from the read's signals.
//
// One window at a time (open() reuses it); deleted when closed. A close while a read runs
// (close box, Alt+F4, the program's shutdown) cancels the read and closes the window once it
// has ended, never under a handler that started it; a key's read not yet begun is dropped.
// UI thread only.
#pragma once

#include "base/failuretexts.h"
#include "screen/screenimage.h"
#include "screen/screensettings.h"

#include <QDateTime>
#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <array>
#include <optional>

class IniFile;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;
namespace devlink {
class DownloadUi;
}
namespace screen {
class ScreenPicture;
}
namespace station {
class ScreenRead;
struct Screen;
} // namespace station

class TfrmScreenshot : public QWidget
{
    Q_OBJECT
public:
    // AGetScreenshotExecute: an open window is brought forward and reads the screen at once;
    // otherwise a new one opens and reads a second later. reader is the station's screen
    // read, whose interface (the main window's progress, general status and EndDataRead) the
    // window's own texts go to as well; mainIni holds [Screenshot].
    static TfrmScreenshot *open(QWidget *mainWindow, station::ScreenRead &reader, IniFile &mainIni);
    static TfrmScreenshot *instance();
    ~TfrmScreenshot() override;

    // The screen request; Read when a new screen was drawn, Running when the read goes on
    // after the call (its end comes as the read's signal).
    enum class ReadOutcome { Read, Failed, Busy, NotConnected, Running };
    ReadOutcome BtnGetPictureClick();
    // How the last read that began ended; nothing while it runs.
    std::optional<ReadOutcome> lastRead() const { return m_ended; }

    // What the window shows and keeps (read by tests).
    screen::Layout currentLayout() const { return m_layout; }
    QImage picture() const { return m_picture; }
    bool imagePresent() const { return m_imagePresent; }
    bool seriesRunning() const { return m_seriesOn; }
    int seriesCaptured() const { return m_captured; }
    int seriesSkipped() const { return m_skipped; }
    QString seriesFolderPath() const { return m_seriesFolder; }

    // The area the window must fit in with its frame; by default the available area of the
    // screen it is on. Tests set a screen of their own (a null rectangle: the default again).
    static void setScreenArea(const QRect &area);

    // How long after opening the first read comes.
    static constexpr int kFirstReadMs = 1000;

protected:
    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *event) override;

private:
    TfrmScreenshot(QWidget *mainWindow, station::ScreenRead &reader, IniFile &mainIni);
    void FormCreate();
    void setTexts();
    void createControls();
    void applyLayout();
    void chooseLayout(proto::Family family, int firmwareDate);

    // A handler that starts a read: the window is not destroyed under it.
    class Waiting;
    // The read's signals.
    void readStarted(int blocks);
    void screenArrived(const station::Screen &screen);
    void readFinished(bool read);

    void Timer1Timer();
    void cbDoubleClick();
    void cbAutoIncClick();
    void cbAutoCopyClick();
    void cbAutoSaveClick();
    void cbFileTypeChange();
    void BtnPenColorClick();
    void BtnBackgroundColorClick();
    void chooseColor(QRgb &color, bool ink, failures::Handler failure);
    void BtnCopyClick();
    void BtnSaveClick();
    void BtnDeleteClick();
    void ButtonGaugeClick(int index);

    // Part of every redraw: draw the last image at the current zoom and colours, then the
    // automatic save and copy.
    void redraw();
    // The status word on a double size refused for the screen, once per refusal.
    void tellDoubleRefused();
    void FileAutoSave();
    void AutoCopy();
    void copyPicture();
    bool SaveToFile(const QString &name, QString &saved);
    void FillFileName(const QString &name);
    int savedIndex() const;

    // The series.
    void cbSeriesClick();
    void seriesIntervalEdited();
    void startSeries();
    void stopSeries(const QString &why);
    void seriesShot(bool read);
    void showSeriesCounts();

    station::ScreenRead &m_reader;
    devlink::DownloadUi &m_ui;
    IniFile &m_ini;
    QString m_folder;
    screen::ScreenshotSettings m_settings;
    screen::Layout m_layout;
    proto::Family m_family = proto::Family::None; // of the image shown (or of the registrar before one)
    int m_firmwareDate = 0;

    // The last image: the LCD dot matrix or the TFT screen's bytes, and what became of it.
    screen::LcdMatrix m_lcd;
    QByteArray m_tft;
    QImage m_picture;
    bool m_imagePresent = false;
    std::array<bool, 6> m_saved{}; // by file type and zoom
    bool m_copied = false;
    bool m_doubleRefused = false;
    bool m_loading = true;  // settings are applied, not stored, while the window is created
    bool m_altDown = false;

    int m_waiting = 0;      // handlers in a read they started
    bool m_closePending = false;
    std::optional<ReadOutcome> m_ended; // how the last read that began ended

    QTimer Timer1;
    bool m_seriesOn = false;
    QDateTime m_seriesStart;
    QString m_seriesFolder;
    int m_captured = 0, m_skipped = 0;

    std::array<screen::ScreenPicture *, 4> m_pictures{}; // 128x64, 2x128x64, 240x320, 2x240x320
    QLabel *lblFileName = nullptr;
    QCheckBox *cbDouble = nullptr, *cbAutoInc = nullptr, *cbAutoCopy = nullptr, *cbAutoSave = nullptr;
    QPushButton *BtnGetPicture = nullptr, *BtnDelete = nullptr, *BtnPenColor = nullptr, *BtnBackgroundColor = nullptr;
    QPushButton *BtnCopy = nullptr, *BtnSave = nullptr, *BtnClose = nullptr;
    // In the read button's place while a read runs: the main window's status bar with its
    // progress and Cancel may lie behind this window.
    QProgressBar *pbRead = nullptr;
    QPushButton *BtnCancel = nullptr;
    QComboBox *cbFileType = nullptr;
    QWidget *PanelKeypad = nullptr;
    std::array<QToolButton *, 12> m_keys{};
    QCheckBox *cbSeries = nullptr;
    QLineEdit *edSeriesInterval = nullptr;
    QLabel *lblSeriesUnit = nullptr, *lblSeriesCounts = nullptr;

    static QPointer<TfrmScreenshot> s_instance;
};

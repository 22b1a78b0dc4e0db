// The screenshot window against the simulator: what arrives is drawn exactly and saved as it
// is drawn; failed, cancelled and slow reads keep the last picture; keys; automatic saving
// and copying; closing during a read; series. And without a registrar: layouts and settings.
#include "harness.h"
#include "link/keypad.h"
#include "screen/screenfiles.h"
#include "screen/ui/screenshots.h"
#include "station/screenread.h"
#include "base/lang.h"
#include "base/paths.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

using screen::FileType;

namespace {

// How long a paced read of a whole TFT screen (about 8 s) may take before a test gives up: a
// cap many times the read, not a timing; a loaded machine slows the read down several times.
constexpr int kPacedReadCapMs = 120000;

QStringList filesIn(const QString &folder, const QString &pattern)
{
    return QDir(folder).entryList({pattern}, QDir::Files, QDir::Name);
}

// Pixels of a picture's image area (inside the frame) equal to a colour.
int countInside(const QImage &p, int border, QRgb colour)
{
    int n = 0;
    for (int y = border; y < p.height() - border; ++y)
        for (int x = border; x < p.width() - border; ++x)
            n += p.pixel(x, y) == colour;
    return n;
}

// A desktop screen (task bar below) that every size of the window fits; the small laptop
// screen has its own test.
const QRect kDesktopArea(0, 0, 1920, 1040);

class ScreenWindow : public ::testing::Test
{
protected:
    void SetUp() override { TfrmScreenshot::setScreenArea(kDesktopArea); }
    // The simulator on a scenario with the window's settings; the window is not open yet.
    void start(const char *scenario, const QStringList &settings = {"AutoSave=No", "AutoCopy=No"},
               const QStringList &simOptions = {})
    {
        ASSERT_TRUE(b.open(scenario, simOptions));
        reader = std::make_unique<station::ScreenRead>(*b.link, b.ui);
        paths::setProgramFolder(b.t.path());
        for (const QString &kv : settings)
            b.ini->writeString("Screenshot", kv.section('=', 0, 0), kv.section('=', 1));
    }
    TfrmScreenshot *window()
    {
        if (!w)
            w = TfrmScreenshot::open(nullptr, *reader, *b.ini);
        return w;
    }
    // The read the window makes a second after it opened.
    bool firstRead(int ms = 5000) { return waitUntil([&] { return window()->imagePresent(); }, ms); }
    // A click on the read button and the read it began, to its end.
    TfrmScreenshot::ReadOutcome readToEnd()
    {
        const TfrmScreenshot::ReadOutcome began = window()->BtnGetPictureClick();
        if (began != TfrmScreenshot::ReadOutcome::Running)
            return began;
        waitUntil([&] { return window()->lastRead().has_value(); }, 30000);
        return window()->lastRead().value_or(TfrmScreenshot::ReadOutcome::Running);
    }
    int screensRead() const { return int(b.ui.general.count("Screenshot read")); }
    template <typename T>
    T *control(const char *name)
    {
        return window()->findChild<T *>(QString::fromLatin1(name));
    }
    void TearDown() override
    {
        if (w)
            w->close();
        waitUntil([&] { return w.isNull(); }, 5000);
        TfrmScreenshot::setScreenArea(QRect());
    }

    Bench b;
    std::unique_ptr<station::ScreenRead> reader;
    QPointer<TfrmScreenshot> w;
};

TEST_F(ScreenWindow, LcdPatternIsDrawnDotForDotAndSavedFilesHoldTheSamePixels)
{
    start("basic-lcd.json", {"AutoSave=Yes", "AutoCopy=No", "FileType=.bmp"});
    b.sim.command("screen pattern");
    ASSERT_TRUE(firstRead());
    const QImage p = window()->picture();
    ASSERT_EQ(p.size(), QSize(132, 68));
    const QRgb ink = screen::kDefaultInk, paper = screen::kDefaultBackground;
    // byte 0 = 0x01, byte 128 = 0x80, byte 127 = 0x01, byte 1023 = 0x80; the checkerboard of
    // band 4, columns 32-95 (0x55 on even columns: rows 32, 34, 36, 38).
    for (auto [x, y] : {std::pair{0, 0}, {0, 15}, {127, 0}, {127, 63}, {32, 32}, {32, 38}, {33, 33}, {95, 39}})
        EXPECT_EQ(p.pixel(x + 2, y + 2), ink) << x << "," << y;
    for (auto [x, y] : {std::pair{1, 0}, {0, 1}, {0, 14}, {33, 32}, {32, 33}, {31, 32}, {96, 33}})
        EXPECT_EQ(p.pixel(x + 2, y + 2), paper) << x << "," << y;
    EXPECT_EQ(countInside(p, 2, ink), 4 + 64 * 4);
    EXPECT_EQ(countInside(p, 2, paper), 128 * 64 - 260);

    // The automatic save: a 24-bit bitmap with the same pixels.
    const QByteArray bmp = b.t.read("Screenshot.bmp");
    ASSERT_GT(bmp.size(), 54);
    EXPECT_EQ(uint8_t(bmp[28]), 24);
    EXPECT_EQ(QImage(b.t.file("Screenshot.bmp")).convertToFormat(QImage::Format_RGB32), p);
    EXPECT_TRUE(b.ui.general.contains("The screen image is saved into a file \"" + b.t.file("Screenshot.bmp") + '"'));
    EXPECT_EQ(control<QLabel>("lblFileName")->toolTip(), b.t.file("Screenshot.bmp"));

    // By hand as PNG: the name gets the format's extension, the folder is remembered.
    control<QComboBox>("cbFileType")->setCurrentIndex(int(FileType::Png));
    QDir().mkpath(b.t.file("shots"));
    b.prompter.fileAnswers.push_back(b.t.file("shots/first.jpg"));
    control<QPushButton>("BtnSave")->click();
    EXPECT_EQ(QImage(b.t.file("shots/first.png")).convertToFormat(QImage::Format_RGB32), p) << "pixel for pixel";
    EXPECT_EQ(b.ini->readString("Screenshot", "LastReadPath"), b.t.file("shots"));
    EXPECT_EQ(b.ini->readString("Screenshot", "FileType"), ".png");
}

TEST_F(ScreenWindow, TftPatternColoursAtTheirPlaces)
{
    start("basic-tft.json", {"AutoSave=Yes", "AutoCopy=No", "FileType=.png", "Double=Yes"});
    b.sim.command("screen pattern");
    ASSERT_TRUE(firstRead());
    const QImage p = window()->picture();
    ASSERT_EQ(p.size(), QSize(488, 648));
    EXPECT_EQ(window()->currentLayout().number, 6);
    const QRgb white = qRgb(255, 255, 255), black = qRgb(0, 0, 0);
    const QRgb colours[] = {white, qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), black};
    auto at = [&](int x, int y) { return p.pixel(2 * x + 4, 2 * y + 4); };
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(at(i, 0), colours[i]) << i;
        EXPECT_EQ(at(48 * i + 20, 15), colours[i]) << i;
    }
    EXPECT_EQ(at(239, 319), white);
    EXPECT_EQ(at(5, 0), black);
    EXPECT_EQ(countInside(p, 4, white), 4 * (1 + 48 * 10 + 1));
    EXPECT_EQ(QImage(b.t.file("Screenshot.png")).convertToFormat(QImage::Format_RGB32), p);
}

TEST_F(ScreenWindow, PacedTftReadIsTakenWholeWithItsBlocksCounted)
{
    // 320 blocks of 484 bytes at 200000 baud take about 8 s: far beyond a 5 s limit for the whole.
    start("basic-tft.json");
    b.sim.command("screen pattern");
    b.sim.command("baud 200000");
    QElapsedTimer t;
    t.start();
    window();
    ASSERT_TRUE(firstRead(kPacedReadCapMs));
    EXPECT_GT(t.elapsed(), 1000 + 5000);
    EXPECT_EQ(b.ui.progressMax, 320);
    ASSERT_FALSE(b.ui.progressValues.empty());
    EXPECT_EQ(b.ui.progressValues.back(), 320);
    EXPECT_GT(b.ui.progressValues.size(), 40u) << "the count moves while the blocks come";
    EXPECT_TRUE(std::is_sorted(b.ui.progressValues.begin(), b.ui.progressValues.end()));
    EXPECT_EQ(window()->picture().pixel(2 + 3, 2), qRgb(0, 0, 255));
}

TEST_F(ScreenWindow, FailedAndCancelledReadsKeepThePreviousPictureAndSaveNothing)
{
    start("basic-tft.json", {"AutoSave=Yes", "AutoInc=1", "AutoCopy=No", "FileType=.png"});
    b.sim.command("screen pattern");
    ASSERT_TRUE(firstRead());
    const QImage before = window()->picture();
    ASSERT_EQ(filesIn(b.t.path(), "Screenshot*"), QStringList{"Screenshot000000.png"});
    b.sim.command("screen menu"); // a new screen would look different

    EXPECT_TRUE(b.sim.command("fault block 100 corrupt").startsWith("ok"));
    EXPECT_EQ(readToEnd(), TfrmScreenshot::ReadOutcome::Failed);
    EXPECT_EQ(window()->picture(), before);
    b.sim.command("fault off");

    // Cancel is pressed once blocks have come (the read runs on a job while the window turns): of 320
    // paced blocks, most are still to come then, however slowly the machine runs.
    b.sim.command("baud 200000");
    b.ui.progress = 0;
    bool pressed = false;
    QTimer press;
    QObject::connect(&press, &QTimer::timeout, [&] {
        if (!pressed && b.ui.progress > 0) {
            pressed = true;
            b.link->cancelPressed();
        }
    });
    press.start(20);
    EXPECT_EQ(readToEnd(), TfrmScreenshot::ReadOutcome::Failed);
    ASSERT_TRUE(pressed);
    EXPECT_TRUE(b.prompter.messages.contains("Cancel button pressed"));
    EXPECT_GT(b.ui.progress, 0);
    EXPECT_LT(b.ui.progress, 320);
    EXPECT_EQ(window()->picture(), before);
    EXPECT_EQ(filesIn(b.t.path(), "Screenshot*"), QStringList{"Screenshot000000.png"});
    EXPECT_FALSE(b.link->state().busy());

    // The cancel left set does not end the next read at once.
    b.sim.command("baud 0");
    EXPECT_EQ(readToEnd(), TfrmScreenshot::ReadOutcome::Read);
    EXPECT_NE(window()->picture(), before);
    EXPECT_EQ(filesIn(b.t.path(), "Screenshot*").size(), 2);
}

// The registrar's menu draws its selected line inverted: the band of 8 rows with the most ink.
int selectedBand(const QImage &lcdPicture)
{
    int best = -1, most = -1;
    for (int band = 1; band < 7; ++band) {
        int ink = 0;
        for (int y = 2 + 8 * band; y < 2 + 8 * band + 8; ++y)
            for (int x = 2; x < 130; ++x)
                ink += lcdPicture.pixel(x, y) == screen::kDefaultInk;
        if (ink > most)
            most = ink, best = band;
    }
    return best;
}

TEST_F(ScreenWindow, KeysReachTheRegistrarAndTheScreenIsReadAgain)
{
    start("basic-lcd.json"); // firmware of 5 March 2019: the keypad is there
    ASSERT_TRUE(firstRead());
    EXPECT_EQ(window()->currentLayout().number, 2);
    ASSERT_TRUE(control<QWidget>("PanelKeypad")->isVisible());
    const int selected = selectedBand(window()->picture());
    const int reads = screensRead();
    // A key's read comes once the registrar had its time to redraw, after the click returned.
    auto readAfterKey = [&](int n) { return waitUntil([&] { return screensRead() >= n && !reader->reading(); }, 5000); };
    control<QToolButton>("SpeedButtonD")->click();
    ASSERT_TRUE(readAfterKey(reads + 1));
    EXPECT_EQ(b.sim.state()["lastKey"].toInt(), 68);
    EXPECT_EQ(screensRead(), reads + 1);
    EXPECT_EQ(selectedBand(window()->picture()), selected + 1) << "the selection moved down";
    control<QToolButton>("SpeedButtonAlt")->click();
    EXPECT_TRUE(control<QToolButton>("SpeedButtonAlt")->isChecked());
    control<QToolButton>("SpeedButtonU")->click();
    ASSERT_TRUE(readAfterKey(reads + 2));
    EXPECT_EQ(b.sim.state()["lastKey"].toInt(), 8);
    EXPECT_FALSE(control<QToolButton>("SpeedButtonAlt")->isChecked());
    EXPECT_EQ(selectedBand(window()->picture()), selected) << "and up again";

    // The echo dropped: the failed lamp, and the screen is read anyway.
    b.sim.command("drop-next 1");
    b.ui.lamps.clear();
    control<QToolButton>("SpeedButtonD")->click();
    ASSERT_TRUE(readAfterKey(reads + 3));
    EXPECT_EQ(b.sim.state()["lastKey"].toInt(), 68);
    EXPECT_NE(std::find(b.ui.lamps.begin(), b.ui.lamps.end(), devlink::Lamp::Black), b.ui.lamps.end());
    EXPECT_EQ(screensRead(), reads + 3);
    EXPECT_EQ(selectedBand(window()->picture()), selected + 1);
}

TEST_F(ScreenWindow, ClosingWhileAKeyWaitsForItsRedrawReadsNothingMore)
{
    start("basic-lcd.json");
    ASSERT_TRUE(firstRead());
    control<QToolButton>("SpeedButtonD")->click();
    ASSERT_TRUE(reader->keyPending());
    window()->close();
    ASSERT_TRUE(waitUntil([&] { return w.isNull(); }, 5000)) << "nothing held the close";
    EXPECT_FALSE(reader->keyPending()) << "the key's read went with the window";
    EXPECT_FALSE(reader->reading());
}

TEST_F(ScreenWindow, AutomaticSavesFollowTheirFlagsAndCopiesTheClipboard)
{
    start("basic-lcd.json", {"AutoSave=Yes", "AutoCopy=Yes", "FileType=.jpg"});
    QGuiApplication::clipboard()->setText("the user's text");
    // Before any screen: the colour chooser draws the empty screen in the new colours, saves
    // nothing and leaves the clipboard alone.
    b.prompter.colorAnswers.push_back(0x00FF00);
    control<QPushButton>("BtnBackgroundColor")->click();
    EXPECT_EQ(b.prompter.colorsOffered, std::vector<unsigned>{screen::rgbValue(screen::kDefaultBackground)});
    EXPECT_EQ(countInside(window()->picture(), 2, qRgb(0, 255, 0)), 128 * 64);
    EXPECT_EQ(b.ini->readString("Screenshot", "BackgroundColor"), "65280");
    control<QPushButton>("BtnBackgroundColor")->click(); // cancelled: nothing changes
    EXPECT_EQ(b.ini->readString("Screenshot", "BackgroundColor"), "65280");
    EXPECT_TRUE(filesIn(b.t.path(), "Screenshot*").isEmpty());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "the user's text");

    ASSERT_TRUE(firstRead());
    EXPECT_EQ(filesIn(b.t.path(), "Screenshot*"), QStringList{"Screenshot.jpg"});
    EXPECT_EQ(QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32), window()->picture());
    EXPECT_EQ(readToEnd(), TfrmScreenshot::ReadOutcome::Read);
    EXPECT_EQ(filesIn(b.t.path(), "Screenshot*"), QStringList{"Screenshot.jpg"}) << "replaced";

    control<QCheckBox>("cbAutoInc")->click();
    EXPECT_EQ(b.ini->readString("Screenshot", "AutoInc"), "1");
    readToEnd();
    readToEnd();
    EXPECT_EQ(filesIn(b.t.path(), "Screenshot0*"), (QStringList{"Screenshot000000.jpg", "Screenshot000001.jpg"}));

    // Another zoom has its own flag: saved again; back again: not a third time.
    control<QCheckBox>("cbDouble")->click();
    EXPECT_EQ(filesIn(b.t.path(), "Screenshot0*").size(), 3);
    EXPECT_EQ(QImage(b.t.file("Screenshot000002.jpg")).size(), QSize(264, 136));
    EXPECT_EQ(QGuiApplication::clipboard()->image().size(), QSize(264, 136)) << "copied again at the new size";
    control<QCheckBox>("cbDouble")->click();
    EXPECT_EQ(filesIn(b.t.path(), "Screenshot0*").size(), 3);
    EXPECT_EQ(b.ini->readString("Screenshot", "Double"), "No");

    // A save that fails names the file and its reason, and marks nothing saved.
    QDir().mkpath(b.t.file("Screenshot000003.jpg"));
    QDir().mkpath(b.t.file("Screenshot000004.jpg"));
    control<QCheckBox>("cbAutoInc")->click(); // counter off: Screenshot.jpg ...
    QFile::remove(b.t.file("Screenshot.jpg"));
    QDir().mkpath(b.t.file("Screenshot.jpg")); // ... which a folder is in the way of
    b.ui.general.clear();
    readToEnd();
    EXPECT_EQ(b.ui.general.filter("Cannot save the screen image into the file \"" + b.t.file("Screenshot.jpg") + "\": ").size(), 1)
        << b.ui.general.join('|').toStdString();
    EXPECT_TRUE(b.ui.general.filter("is saved into a file").isEmpty());
    QDir(b.t.file("Screenshot.jpg")).removeRecursively();
    control<QCheckBox>("cbAutoSave")->click();
    control<QCheckBox>("cbAutoSave")->click(); // the redraw finds the picture not yet saved
    EXPECT_TRUE(QFileInfo(b.t.file("Screenshot.jpg")).isFile());

    // Deleting: the files go, the folders in their names' way stay.
    b.prompter.answers.push_back(Prompter::Yes);
    control<QPushButton>("BtnDelete")->click();
    EXPECT_EQ(b.prompter.asked.back().text, "Delete screenshot(s)?");
    EXPECT_EQ(b.prompter.asked.back().defaultButton, Prompter::No);
    EXPECT_TRUE(b.ui.general.contains("The screenshot files have been deleted"));
    EXPECT_TRUE(filesIn(b.t.path(), "Screenshot*").isEmpty());
    EXPECT_TRUE(QFileInfo(b.t.file("Screenshot000003.jpg")).isDir());
    EXPECT_TRUE(control<QLabel>("lblFileName")->text().isEmpty());
    b.prompter.answers.push_back(Prompter::Yes);
    control<QPushButton>("BtnDelete")->click();
    EXPECT_TRUE(b.ui.general.contains("There are no screen image files to delete"));
}

TEST_F(ScreenWindow, ReadShowsItsProgressAndCancelInTheWindow)
{
    start("basic-tft.json");
    b.sim.command("screen pattern");
    ASSERT_TRUE(firstRead());
    const QImage before = window()->picture();
    auto *bar = control<QProgressBar>("pbRead");
    auto *cancel = control<QPushButton>("BtnCancel");
    auto *readButton = control<QPushButton>("BtnGetPicture");
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(cancel, nullptr);
    // Between reads: the read button, no bar, no Cancel.
    EXPECT_FALSE(bar->isVisible());
    EXPECT_FALSE(cancel->isVisible());
    EXPECT_TRUE(readButton->isVisible());
    EXPECT_EQ(cancel->text(), "Cancel");

    // During a paced read the window's own bar follows the blocks, and its Cancel ends the read
    // as the main window's would (with its box).
    b.sim.command("screen menu");
    b.sim.command("baud 200000");
    b.ui.progress = 0;
    bool pressed = false;
    int barSeen = -1, barMax = -1;
    bool readButtonShown = true;
    QRect barPlace, cancelPlace;
    QTimer press;
    QObject::connect(&press, &QTimer::timeout, [&] {
        if (pressed || b.ui.progress < 20)
            return;
        pressed = true;
        barSeen = bar->value();
        barMax = bar->maximum();
        readButtonShown = readButton->isVisible();
        barPlace = bar->isVisible() ? bar->geometry() : QRect();
        cancelPlace = cancel->isVisible() && cancel->isEnabled() ? cancel->geometry() : QRect();
        cancel->click();
    });
    press.start(20);
    EXPECT_EQ(readToEnd(), TfrmScreenshot::ReadOutcome::Failed);
    ASSERT_TRUE(pressed);
    EXPECT_EQ(barMax, 320);
    EXPECT_GE(barSeen, 20);
    EXPECT_LE(barSeen, b.ui.progress);
    EXPECT_FALSE(readButtonShown);
    // Both inside the window, side by side in the read button's row.
    EXPECT_TRUE(window()->rect().contains(barPlace)) << barPlace.x() << ',' << barPlace.y();
    EXPECT_TRUE(window()->rect().contains(cancelPlace)) << cancelPlace.x() << ',' << cancelPlace.y();
    EXPECT_FALSE(barPlace.intersects(cancelPlace));
    EXPECT_EQ(barPlace.top(), readButton->geometry().top());
    EXPECT_LT(b.ui.progress, 320) << "cancelled, not read to its end";
    EXPECT_TRUE(b.prompter.messages.contains("Cancel button pressed"));
    EXPECT_EQ(window()->picture(), before);
    // The read over: the read button again.
    EXPECT_FALSE(bar->isVisible());
    EXPECT_FALSE(cancel->isVisible());
    EXPECT_TRUE(readButton->isVisible());
    EXPECT_FALSE(b.link->state().busy());
}

TEST_F(ScreenWindow, RefusedDoubleSizeIsTheLastWordAfterTheAutomaticCopy)
{
    // The copy a zoom change brings says its own word; the refusal must not be lost under it.
    start("basic-tft.json", {"AutoSave=No", "AutoCopy=Yes"});
    b.sim.command("screen pattern");
    ASSERT_TRUE(firstRead());
    TfrmScreenshot::setScreenArea(QRect(0, 0, 1366, 728));
    const QStringList before = b.ui.general;
    control<QCheckBox>("cbDouble")->click();
    EXPECT_FALSE(window()->currentLayout().twice);
    const QStringList said = b.ui.general.mid(before.size());
    ASSERT_GE(said.size(), 2) << said.join(" | ").toStdString() << ": the copy's word and the refusal";
    EXPECT_EQ(said.last(), "The double size does not fit the screen: the single size is kept") << said.join(" | ").toStdString();
    EXPECT_EQ(said.count("The double size does not fit the screen: the single size is kept"), 1);
}

TEST_F(ScreenWindow, ClosingDuringAPacedReadCancelsItAndTheWindowGoes)
{
    start("basic-tft.json");
    b.sim.command("baud 200000");
    window();
    // The read runs inside the event loop: the close comes from a timer, as a click would.
    bool closed = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (b.ui.progress > 60 && !closed) {
            closed = true;
            window()->close(); // the close box during the read
            EXPECT_FALSE(w.isNull()) << "not destroyed under the waiting handler";
            EXPECT_TRUE(window()->isVisible());
        }
    });
    poll.start(20);
    ASSERT_TRUE(waitUntil([&] { return w.isNull(); }, kPacedReadCapMs));
    ASSERT_TRUE(closed);
    EXPECT_LT(b.ui.progress, 320) << "cancelled, not read to its end";
    // Nobody pressed Cancel: no box says so (a real Cancel keeps its box, as above).
    EXPECT_FALSE(b.prompter.messages.contains("Cancel button pressed"));
    EXPECT_FALSE(b.link->state().busy());
    EXPECT_FALSE(b.link->state().cancelQuietly);
    EXPECT_EQ(TfrmScreenshot::instance(), nullptr);
}

TEST_F(ScreenWindow, SeriesSavesNumberedPngsWithTheirTimesAndStopsOnUnplug)
{
    start("basic-lcd.json");
    ASSERT_TRUE(firstRead());
    auto *interval = control<QLineEdit>("edSeriesInterval");
    interval->setText("five");
    Q_EMIT interval->editingFinished();
    EXPECT_EQ(interval->text(), "60");
    EXPECT_TRUE(b.ui.general.contains("The series interval is a whole number of seconds from 5 to 86400"));
    interval->setText("5");
    Q_EMIT interval->editingFinished();
    EXPECT_EQ(b.ini->readString("Screenshot", "SeriesInterval"), "5");

    // The files' times are whole seconds; a shot's time lies between the start of the series
    // and the moment the test sees it counted.
    auto wholeSecond = [](qint64 ms) { return QDateTime::fromSecsSinceEpoch(ms / 1000); };
    const qint64 startedMs = QDateTime::currentMSecsSinceEpoch();
    control<QCheckBox>("cbSeries")->click();
    ASSERT_TRUE(window()->seriesRunning());
    const QString folder = window()->seriesFolderPath();
    EXPECT_TRUE(folder.startsWith(b.t.file("Screenshots/")));
    // A cap far beyond the interval, not a timing: only a series that stopped shooting fails it.
    constexpr int kShotCapMs = 60000;
    ASSERT_TRUE(waitUntil([&] { return window()->seriesCaptured() >= 1; }, kShotCapMs));
    const qint64 firstSeenMs = QDateTime::currentMSecsSinceEpoch();
    ASSERT_TRUE(waitUntil([&] { return window()->seriesCaptured() >= 2; }, kShotCapMs));
    const qint64 secondSeenMs = QDateTime::currentMSecsSinceEpoch();
    EXPECT_EQ(filesIn(folder, "*.png").mid(0, 2), (QStringList{"000001.png", "000002.png"}));
    const QDateTime first = QDateTime::fromString(QImage(folder + "000001.png").text("Creation Time"), Qt::RFC2822Date);
    const QDateTime second = QDateTime::fromString(QImage(folder + "000002.png").text("Creation Time"), Qt::RFC2822Date);
    ASSERT_TRUE(first.isValid());
    ASSERT_TRUE(second.isValid());
    EXPECT_GE(first, wholeSecond(startedMs));
    EXPECT_LE(first, wholeSecond(firstSeenMs));
    EXPECT_LE(second, wholeSecond(secondSeenMs));
    // The second read starts one interval after the first one started, which was after the
    // series started; the interval's timer may fire up to 5 % early.
    EXPECT_GE(second, wholeSecond(startedMs + 5000 * 95 / 100)) << "not sooner than the interval";
    EXPECT_EQ(QImage(folder + "000002.png").convertToFormat(QImage::Format_RGB32).size(), QSize(132, 68));

    b.sim.command("unplug");
    ASSERT_TRUE(waitUntil([&] { return !window()->seriesRunning(); }, 8000));
    EXPECT_FALSE(b.ui.general.filter("Screenshot series stopped (the instrument is disconnected)").isEmpty())
        << b.ui.general.join('|').toStdString();
    EXPECT_FALSE(control<QCheckBox>("cbSeries")->isChecked());
}

// ---------------------------------------------------------------- without a registrar

class ScreenWindowAlone : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TfrmScreenshot::setScreenArea(kDesktopArea);
        lang::set(lang::English);
        paths::setProgramFolder(t.path());
        t.write("Zarvo32.ini", "[Ports]\r\nAutoScan=No\r\n[Screenshot]\r\nAutocopy=No\r\nPenColor=garbage\r\n");
        ini = std::make_unique<IniFile>(t.file("Zarvo32.ini"));
        link = std::make_unique<devlink::DeviceLink>(ui, *ini);
        reader = std::make_unique<station::ScreenRead>(*link, ui);
    }
    void TearDown() override
    {
        TfrmScreenshot::setScreenArea(QRect());
        for (TfrmScreenshot *w = TfrmScreenshot::instance(); w; w = TfrmScreenshot::instance()) {
            QPointer<TfrmScreenshot> p = w;
            w->close();
            waitUntil([&] { return p.isNull(); }, 3000);
        }
    }
    // Opens the window as for a registrar of the family and firmware (its read fails).
    TfrmScreenshot *openFor(proto::Family family, int firmware)
    {
        proto::VersionInfo v;
        v.family = family;
        v.firmwareDate = firmware;
        link->state().setVersion(v);
        link->state().setFamily(family);
        return TfrmScreenshot::open(nullptr, *reader, *ini);
    }

    TempFolder t;
    ScriptedPrompter prompter;
    Recorder ui;
    std::unique_ptr<IniFile> ini;
    std::unique_ptr<devlink::DeviceLink> link;
    std::unique_ptr<station::ScreenRead> reader;
};

TEST_F(ScreenWindowAlone, SixLayoutsByFamilyFirmwareAndZoom)
{
    struct Case
    {
        proto::Family family;
        int firmware;
        int single, twice;       // layout numbers
        int singleW, twiceW;     // client widths
        const char *picture, *picture2;
        bool keypad, colours;
    } cases[] = {
        {proto::Family::None, 0, 1, 3, 230, 320, "Image128x64", "Image2x128x64", false, true},
        {proto::Family::LCD, 6772, 1, 3, 230, 320, "Image128x64", "Image2x128x64", false, true},
        {proto::Family::LCD, 6773, 2, 4, 400, 420, "Image128x64", "Image2x128x64", true, true},
        {proto::Family::TFT, 0, 5, 6, 284, 524, "Image240x320", "Image2x240x320", false, false},
    };
    for (const Case &c : cases) {
        TfrmScreenshot *w = openFor(c.family, c.firmware);
        for (bool twice : {false, true}) {
            const int number = twice ? c.twice : c.single;
            EXPECT_EQ(w->currentLayout().number, number);
            EXPECT_EQ(w->width(), twice ? c.twiceW : c.singleW) << number;
            const char *shown = twice ? c.picture2 : c.picture;
            for (const char *name : {"Image128x64", "Image2x128x64", "Image240x320", "Image2x240x320"})
                EXPECT_EQ(w->findChild<QWidget *>(name)->isVisible(), QLatin1String(name) == QLatin1String(shown)) << number << name;
            EXPECT_EQ(w->findChild<QWidget *>("PanelKeypad")->isVisible(), c.keypad) << number;
            EXPECT_EQ(w->findChild<QWidget *>("BtnPenColor")->isVisible(), c.colours) << number;
            // The height fits the controls: the last one ends just above the bottom.
            const QWidget *close = w->findChild<QWidget *>("BtnClose");
            EXPECT_LE(close->geometry().bottom(), w->height()) << number;
            EXPECT_GE(close->geometry().bottom(), w->height() - 20) << number;
            w->findChild<QCheckBox *>("cbDouble")->click();
        }
        QPointer<TfrmScreenshot> p = w;
        w->close();
        ASSERT_TRUE(waitUntil([&] { return p.isNull(); }, 3000));
    }
}

// A 1366 x 768 laptop with a task bar: a double size taller than the screen is refused with a
// word in the status, the single size kept and stored; one that fits is taken.
TEST_F(ScreenWindowAlone, DoubleSizeThatDoesNotFitASmallScreenIsRefused)
{
    const QRect laptop(0, 0, 1366, 728);
    TfrmScreenshot::setScreenArea(laptop);
    ini->writeString("Screenshot", "Double", "Yes");
    TfrmScreenshot *tft = openFor(proto::Family::TFT, 0);
    EXPECT_FALSE(tft->currentLayout().twice) << "the stored double size is not taken";
    EXPECT_FALSE(tft->findChild<QCheckBox *>("cbDouble")->isChecked());
    EXPECT_LE(tft->frameGeometry().height(), laptop.height());
    EXPECT_EQ(ui.general.count("The double size does not fit the screen: the single size is kept"), 1);
    EXPECT_EQ(ini->readString("Screenshot", "Double"), "Yes") << "opening stores nothing";
    const int single = tft->height();
    tft->findChild<QCheckBox *>("cbDouble")->click();
    EXPECT_FALSE(tft->currentLayout().twice);
    EXPECT_FALSE(tft->findChild<QCheckBox *>("cbDouble")->isChecked());
    EXPECT_EQ(tft->height(), single);
    EXPECT_EQ(ui.general.count("The double size does not fit the screen: the single size is kept"), 2);
    EXPECT_EQ(ini->readString("Screenshot", "Double"), "No");
    QPointer<TfrmScreenshot> p = tft;
    tft->close();
    ASSERT_TRUE(waitUntil([&] { return p.isNull(); }, 3000));

    // The LCD's double size fits the same screen.
    TfrmScreenshot *lcd = openFor(proto::Family::LCD, 6773);
    lcd->findChild<QCheckBox *>("cbDouble")->click();
    EXPECT_TRUE(lcd->currentLayout().twice);
    EXPECT_EQ(ini->readString("Screenshot", "Double"), "Yes");
    EXPECT_EQ(ui.general.count("The double size does not fit the screen: the single size is kept"), 2);
    lcd->findChild<QCheckBox *>("cbDouble")->click();

    // On a screen tall enough the TFT's double size is taken.
    TfrmScreenshot::setScreenArea(kDesktopArea);
    lcd->close();
    p = lcd;
    ASSERT_TRUE(waitUntil([&] { return p.isNull(); }, 3000));
    tft = openFor(proto::Family::TFT, 0);
    tft->findChild<QCheckBox *>("cbDouble")->click();
    EXPECT_TRUE(tft->currentLayout().twice);
    EXPECT_GT(tft->height(), laptop.height());
}

TEST_F(ScreenWindowAlone, SettingsAreLoadedWithoutBeingStoredAndStoredByTheirRules)
{
    const QByteArray before = t.read("Zarvo32.ini");
    TfrmScreenshot *w = openFor(proto::Family::LCD, 0);
    EXPECT_EQ(t.read("Zarvo32.ini"), before) << "opening stores nothing";
    EXPECT_FALSE(w->findChild<QCheckBox *>("cbAutoCopy")->isChecked()) << "Autocopy is AutoCopy";
    EXPECT_TRUE(w->findChild<QCheckBox *>("cbAutoSave")->isChecked());
    EXPECT_EQ(w->findChild<QComboBox *>("cbFileType")->currentText(), "*.jpg");
    EXPECT_FALSE(w->findChild<QCheckBox *>("cbSeries")->isChecked());
    EXPECT_EQ(w->windowTitle(), "Screenshot");
    EXPECT_EQ(w->findChild<QPushButton *>("BtnGetPicture")->text(), "Consider the image of the screen");
    EXPECT_TRUE(w->windowFlags() & Qt::Tool);
    const QStringList captions = {"M", "B", "Pwr", "Alt", "▲", "R▲", "◀", "F", "▶", "C", "▼", "R▼"};
    QStringList shown;
    for (const keypad::ButtonInfo &b : keypad::buttons())
        shown << w->findChild<QToolButton *>(b.name)->text();
    EXPECT_EQ(shown, captions);

    // A damaged colour reads as the default; a chosen one is stored red in the low byte.
    prompter.colorAnswers.push_back(0xFF0000);
    w->findChild<QPushButton *>("BtnPenColor")->click();
    EXPECT_EQ(prompter.colorsOffered.back(), 0x1F2C25u);
    EXPECT_EQ(ini->readString("Screenshot", "PenColor"), "255");
    w->findChild<QCheckBox *>("cbAutoCopy")->click();
    EXPECT_EQ(ini->readString("Screenshot", "AutoCopy"), "Yes");
    w->findChild<QComboBox *>("cbFileType")->setCurrentIndex(0);
    EXPECT_EQ(ini->readString("Screenshot", "FileType"), ".bmp");
    w->findChild<QCheckBox *>("cbDouble")->click();
    EXPECT_EQ(ini->readString("Screenshot", "Double"), "Yes");

    // One window: the command brings the open one forward.
    EXPECT_EQ(TfrmScreenshot::open(nullptr, *reader, *ini), w);
}

} // namespace

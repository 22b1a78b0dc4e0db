// The graph scales window: what it shows, how fields and Auto boxes behave, what it stores
// and when, and a column graph opened afterwards.
#include "graphfixture.h"

#include "archive/procfile.h"
#include "charts/ui/scaletune.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

// Fixture for the scales window: on top of the graph fixture it owns an adapter table that the
// window reads through a callback, and a refresh event that the window signals on close.
class ScaleTuneTest : public GraphFixture
{
protected:
    // The base fixture is set up first so that its folder and settings exist before the refresh
    // signal is registered and the adapter table is filled.
    void SetUp() override
    {
        GraphFixture::SetUp();
        table = NewRefreshEvent();
        setTableRefreshSignal(table);
        // Adapter 1: temperature, humidity, an unknown type 5; adapter 12 (0x12): pressure.
        adapters.entries[0].code = 0x01;
        adapters.entries[0].types = {1, 19, 5, 138, 138, 138, 138, 138};
        adapters.entries[1].code = 0x12;
        adapters.entries[1].types = {128, 138, 138, 138, 138, 138, 138, 138};
    }
    // The signal is unregistered before the event is deleted, so no pointer to the freed event
    // stays registered.
    void TearDown() override
    {
        GraphFixture::TearDown();
        setTableRefreshSignal(nullptr);
        DeleteRefreshEvent(table);
    }
    // The callback returns the fixture's own table by reference, so the window sees what SetUp put
    // in it; the window itself is reached through the singleton, not through open's result.
    TfrmScaleTune *openWindow()
    {
        TfrmScaleTune::open(nullptr, [this]() -> const archive::AdapterTable & { return adapters; });
        return TfrmScaleTune::instance();
    }
    // A missing child fails the test with its object name and yields null.
    template <typename T> T *child(TfrmScaleTune *w, const QString &name)
    {
        T *c = w->findChild<T *>(name);
        EXPECT_TRUE(c) << name.toStdString();
        return c;
    }
    // A field counts as flagged only when its text colour is exactly Qt::red.
    static bool red(QLineEdit *e) { return e->palette().color(QPalette::Text) == QColor(Qt::red); }
    QString scaleText() { return QString::fromUtf8(p.dir.read("Config/Scale.ini")); }

    archive::AdapterTable adapters;
    RefreshSignal *table = nullptr;
};

// Writes of an IniFile onto the name within folder while body runs (each write is a rename).
int writesOf(const QString &folder, const char *name, const std::function<void()> &body)
{
    // Non-blocking, so the read loop below ends once the queue is empty instead of waiting; the
    // watch is added before body runs and read after, so only renames made during body are
    // counted.
    const int fd = inotify_init1(IN_NONBLOCK);
    inotify_add_watch(fd, folder.toLocal8Bit().constData(), IN_MOVED_TO);
    body();
    int count = 0;
    // The buffer is aligned for inotify_event so that the headers inside it can be read through
    // the cast.
    alignas(inotify_event) char buf[8192];
    // Each record is a header followed by len bytes of name, so the cursor steps by both; events
    // for other file names in the folder are read but not counted.
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
        for (char *q = buf; q < buf + n; q += sizeof(inotify_event) + reinterpret_cast<inotify_event *>(q)->len)
            count += QString::fromLocal8Bit(reinterpret_cast<inotify_event *>(q)->name) == name;
    close(fd);
    return count;
}

} // namespace

TEST_F(ScaleTuneTest, FreshInstallationShowsDashesAndClosingUntouchedWritesNoScales)
{
    TfrmScaleTune *w = openWindow();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->windowTitle(), "Setting Graphs Scales");
    EXPECT_EQ(general, QStringList{"Adjustment of Scales of Graphs"});
    auto *list = child<QListWidget>(w, "ListBox1");
    // 33 rows, one per module, named "Module 1" to "Module 33".
    ASSERT_EQ(list->count(), 33);
    EXPECT_EQ(list->item(32)->text(), "Module 33");
    EXPECT_EQ(list->currentRow(), 0);
    EXPECT_EQ(child<QLineEdit>(w, "Edit1")->text(), "Temperature: -40...+125");
    EXPECT_EQ(child<QLineEdit>(w, "Edit2")->text(), "Humidity: 0...+100");
    EXPECT_EQ(child<QLineEdit>(w, "Edit3")->text(), "-"); // unknown type
    EXPECT_EQ(child<QLineEdit>(w, "Edit4")->text(), "-");
    // With no Scale.ini, every one of the eight rows shows "-" in its three value fields and flags
    // them red.
    for (int k = 1; k <= 8; ++k)
        for (const char *name : {"EditMinRange", "EditMin", "EditMax"}) {
            QLineEdit *e = child<QLineEdit>(w, name + QString::number(k));
            EXPECT_EQ(e->text(), "-");
            EXPECT_TRUE(red(e));
        }
    for (int k = 1; k <= 8; ++k) {
        // On a fresh installation only the range Auto box of each row is ticked.
        EXPECT_TRUE(child<QCheckBox>(w, "cbMinRange" + QString::number(k))->isChecked());
        EXPECT_FALSE(child<QCheckBox>(w, "cbMin" + QString::number(k))->isChecked());
        EXPECT_FALSE(child<QCheckBox>(w, "cbMax" + QString::number(k))->isChecked());
    }
    EXPECT_FALSE(w->modified());
    // A second command brings the same window forward.
    TfrmScaleTune::open(nullptr, {});
    EXPECT_EQ(TfrmScaleTune::instance(), w);
    // A second open neither makes a second window nor adds a second title entry.
    EXPECT_EQ(general.size(), 1);

    child<QPushButton>(w, "ButtonClose")->click();
    // The window deletes itself later; the posted deletion is run here so that instance() is
    // cleared.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(TfrmScaleTune::instance());
    // Closing without edits writes no Scale.ini, yet the main ini still gets the adapter and the
    // window position, and the table refresh event is signalled.
    EXPECT_FALSE(QFile::exists(p.dir.file("Config/Scale.ini")));
    EXPECT_EQ(IniFile(paths::mainIni()).readString("Scale", "Adapter"), "1");
    EXPECT_TRUE(IniFile(paths::mainIni()).valueExists("Scale", "Left"));
    EXPECT_TRUE(table->test());
}

TEST_F(ScaleTuneTest, FieldsTurnRedAndTickAutoUnlessTheyHoldANumber)
{
    TfrmScaleTune *w = openWindow();
    QLineEdit *range = child<QLineEdit>(w, "EditMinRange1");
    QCheckBox *rangeAuto = child<QCheckBox>(w, "cbMinRange1");
    // keyClicks types key by key, so the field's own key handling applies, unlike setText below.
    range->clear();
    QTest::keyClicks(range, "2,5");
    EXPECT_EQ(range->text(), "2,5");
    EXPECT_FALSE(red(range));
    EXPECT_FALSE(rangeAuto->isChecked());
    EXPECT_TRUE(w->modified());
    // A typed point is entered as the decimal comma; pasted "2.5" is no number.
    QLineEdit *min = child<QLineEdit>(w, "EditMin2");
    min->clear();
    QTest::keyClicks(min, "-1.5");
    EXPECT_EQ(min->text(), "-1,5");
    EXPECT_FALSE(red(min));
    QLineEdit *max = child<QLineEdit>(w, "EditMax2");
    // setText skips the key handling, so the point stays and the text is not a number: red, with
    // Auto ticked.
    max->setText("2.5");
    EXPECT_TRUE(red(max));
    EXPECT_TRUE(child<QCheckBox>(w, "cbMax2")->isChecked());
    // A value beyond the float range counts as no number too.
    max->setText("1e999");
    EXPECT_TRUE(red(max));
    // An Auto click keeps the field's text.
    QTest::mouseClick(rangeAuto, Qt::LeftButton);
    EXPECT_TRUE(rangeAuto->isChecked());
    EXPECT_EQ(range->text(), "2,5");
}

TEST_F(ScaleTuneTest, ChangingTheAdapterStoresAll48KeysInOneWrite)
{
    // An alias for adapter 12, channel 1, and a stored minimum for it with Auto off, to check what
    // loading adapter 12 shows.
    p.dir.write("Config/Alias.ini", "[Alias]\r\nA12D1=Roof\r\n");
    p.dir.write("Config/Scale.ini", "[Min]\r\nA12D1_Val=900\r\nA12D1_Auto=No\r\n");
    TfrmScaleTune *w = openWindow();
    child<QLineEdit>(w, "EditMax3")->setText("40");
    auto *list = child<QListWidget>(w, "ListBox1");
    // Row 11 is adapter 12; leaving adapter 1 with an edit pending stores it in a single rename of
    // Scale.ini.
    EXPECT_EQ(writesOf(p.dir.file("Config"), "Scale.ini", [&] { list->setCurrentRow(11); }), 1);
    EXPECT_EQ(w->adapter(), 12);
    EXPECT_FALSE(w->modified());
    const QString text = scaleText();
    // 8 rows times 3 fields (range, min, max) times 2 keys (value and Auto) gives 48 keys for
    // adapter 1.
    EXPECT_EQ(text.count("A1D"), 48);
    EXPECT_TRUE(text.contains("A1D3_Val=40\r\n"));
    EXPECT_TRUE(text.contains("A1D3_Auto=No\r\n"));
    EXPECT_TRUE(text.contains("A1D8_Auto=Yes\r\n")); // untouched rows are stored too
    // Adapter 12 loaded: its sensor type, its values, the names as tool tips of its row.
    EXPECT_EQ(child<QLineEdit>(w, "Edit1")->text(), "Pressure: 30000...110000");
    EXPECT_EQ(child<QLineEdit>(w, "EditMin1")->text(), "900");
    EXPECT_FALSE(child<QCheckBox>(w, "cbMin1")->isChecked());
    for (const char *name : {"Label1", "Edit1", "EditMinRange1", "EditMin1", "EditMax1", "cbMinRange1", "cbMin1", "cbMax1"})
        EXPECT_EQ(child<QWidget>(w, name)->toolTip(), "Roof") << name;
    // Row 2 has no alias, so its tool tips stay empty.
    EXPECT_EQ(child<QWidget>(w, "EditMin2")->toolTip(), "");
    // Enter released in a field closes; nothing changed, so nothing more is written.
    EXPECT_EQ(writesOf(p.dir.file("Config"), "Scale.ini", [&] {
                  QTest::keyRelease(child<QLineEdit>(w, "EditMin3"), Qt::Key_Return);
              }),
              0);
    EXPECT_FALSE(TfrmScaleTune::instance());
    // The adapter shown last is stored in the main ini on close.
    EXPECT_EQ(IniFile(paths::mainIni()).readString("Scale", "Adapter"), "12");
}

TEST_F(ScaleTuneTest, AStoredAdapterOutsideTheListOpensAdapterOne)
{
    // Adapter 34 lies beyond the 33 rows, and the stored position lies off screen.
    p.dir.write("Zarvo32.ini", "[Scale]\r\nAdapter=34\r\nLeft=-50\r\nTop=100000\r\n");
    p.dir.write("Config/Scale.ini", "[Max]\r\nA1D2_Val=77\r\nA34D2_Val=1\r\n");
    TfrmScaleTune *w = openWindow();
    EXPECT_EQ(w->adapter(), 1);
    EXPECT_EQ(child<QListWidget>(w, "ListBox1")->currentRow(), 0);
    EXPECT_EQ(child<QLineEdit>(w, "EditMax2")->text(), "77");
    // The position is pulled back so that the window starts at x 0 and its bottom edge stays
    // within the available screen height.
    EXPECT_EQ(w->x(), 0);
    EXPECT_LE(w->y() + w->height(), QGuiApplication::primaryScreen()->availableGeometry().height());
    w->close();
    EXPECT_EQ(IniFile(paths::mainIni()).readString("Scale", "Adapter"), "1");
}

TEST_F(ScaleTuneTest, AGraphOpenedAfterwardsUsesTheNewLimits)
{
    // Twenty readings, 20 + 0.1·i, so the data spans 20 to 21.9.
    const QString ini = writeProcess("230305_1430", 20, 2, [](int, int i) { return float(20 + i * 0.1); });
    TfrmScaleTune *w = openWindow();
    child<QLineEdit>(w, "EditMin1")->setText("10");
    child<QLineEdit>(w, "EditMax1")->setText("15,5");
    child<QLineEdit>(w, "EditMinRange1")->setText("4");
    w->close();
    TfrmGraph *g = open(ini, 0);
    EXPECT_DOUBLE_EQ(g->chart()->scale().limits.lower, 10);
    EXPECT_DOUBLE_EQ(g->chart()->scale().limits.upper, 15.5);
    EXPECT_DOUBLE_EQ(g->chart()->scale().limits.minRange, 4);
    // The data (20 … 21.9) lies above the upper limit: the axis sits at it, 4 wide.
    EXPECT_NEAR(g->plot()->yAxis->range().lower, 13.5 - 0.08, 1e-4);
    EXPECT_NEAR(g->plot()->yAxis->range().upper, 17.5 + 0.08, 1e-4);
}

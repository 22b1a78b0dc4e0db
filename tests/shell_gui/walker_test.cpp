// Every window in both languages. The walker opens each window the way a user does, from the
// main window, and reads every text a user can see in it. A window added to the program gets
// its line in kWindows.
#include "bounds/ui/alarm.h"
#include "charts/ui/graph.h"
#include "charts/ui/modal.h"
#include "charts/ui/stylesample.h"
#include "measure/ui/aliasedit.h"
#include "measure/ui/datatable.h"
#include "measure/ui/dimensions.h"
#include "programfolder.h"
#include "reports/ui/reportpreview.h"
#include "reports/ui/reportstune.h"
#include "shell/appearance.h"
#include "shell/formmain.h"
#include "shell/status.h"
#include "shell/statusbar.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QSignalBlocker>
#include <QStyleOptionButton>
#include <QToolBar>
#include <QToolButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextDocumentFragment>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

namespace {

// A text a user can see, and where: the widget's class and its place among the window's
// widgets, which is the same in both languages.
struct Text
{
    QString where;
    QString text;
};
using Texts = QList<Text>;

QString plain(const QString &text)
{
    return Qt::mightBeRichText(text) ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
}

// The window an action belongs to: that of the widget holding it, a menu counting as part of
// the window it opens from.
QWidget *ownerWindow(QObject *o)
{
    while (o && (!o->isWidgetType() || qobject_cast<QMenu *>(o)))
        o = o->parent();
    return o ? static_cast<QWidget *>(o)->window() : nullptr;
}

// Titles, labels, buttons, check boxes, group titles, list and combo box items, tool tips,
// and the texts of the window's own menu and tool-bar actions.
Texts visibleTexts(QWidget *window, const QList<QWidget *> &skip = {})
{
    Texts out{{QStringLiteral("title"), window->windowTitle()}};
    int i = 0;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (w->window() != window)
            continue;
        const QString where = QString::fromLatin1(w->metaObject()->className()) + '#' + QString::number(i++);
        if (!w->isVisibleTo(window) || skip.contains(w))
            continue;
        if (auto *l = qobject_cast<QLabel *>(w))
            out << Text{where, plain(l->text())};
        else if (auto *b = qobject_cast<QAbstractButton *>(w))
            out << Text{where, b->text()};
        else if (auto *g = qobject_cast<QGroupBox *>(w))
            out << Text{where, g->title()};
        else if (auto *list = qobject_cast<QListWidget *>(w))
            for (int r = 0; r < list->count(); ++r)
                out << Text{where + ':' + QString::number(r), list->item(r)->text()};
        else if (auto *combo = qobject_cast<QComboBox *>(w))
            for (int r = 0; r < combo->count(); ++r)
                out << Text{where + ':' + QString::number(r), combo->itemText(r)};
        if (!w->toolTip().isEmpty())
            out << Text{where + ":tip", w->toolTip()};
    }
    for (QAction *a : window->findChildren<QAction *>()) {
        if (!a->isVisible() || a->isSeparator() || a->associatedObjects().isEmpty() || ownerWindow(a) != window)
            continue;
        const QString where = QStringLiteral("action ") + a->objectName();
        out << Text{where, a->text()};
    }
    out.removeIf([](const Text &t) { return t.text.trimmed().isEmpty(); });
    return out;
}

const QRegularExpression kCyrillic(QStringLiteral("[\\x{0400}-\\x{04FF}]"));
const QRegularExpression kLatin(QStringLiteral("[A-Za-z]"));
// The user's name of a sensor and title of a report: data, shown as typed in either language.
const char *const kUserName = "Стена";
const char *const kReportTitle = "North wall";

// Texts the same in both languages: those with no letters of either alphabet (numbers, signs),
// and names: the menu texts the program has in one language only, each language's own name,
// symbols and units, the program's name, ports, file types, skins and the user's data. Any
// other text must be in the language of its window.
bool sameInBothLanguages(const QString &text)
{
    static const QStringList fixed = {
        QString::fromUtf8("Синхронизация времени прибора"), QString::fromUtf8("Выбор внешнего вида"),
        QString::fromUtf8("Ободок вокруг окна"), QString::fromUtf8("Русский"), "English", "Windows", kReportTitle,
        "q=", QString::fromUtf8("ΔT="), "h=", "K", "R=", "R0=", "Zarvo32"};
    static const QRegularExpression port(QStringLiteral("^COM\\d+$"));
    static const QRegularExpression fileType(QStringLiteral("^\\*\\.[a-z]+$"));
    static const QRegularExpression format(QStringLiteral("^(PDF|HTML|RTF) \\(\\*\\.[a-z]+\\)\\.\\.\\.$"));
    static const QRegularExpression skin(
        QStringLiteral("^(Acryl|Aluminium|DarkGlass|Desert|Elegant|Light Board|Lucky|MacOS2|Neutral|Notes Leather|"
                       "Notes Plastic|Snow Leopard|TheFrog|Topaz|Vienna Ext|WEB2|Winter2003)$"));
    return fixed.contains(text) || port.match(text).hasMatch() || fileType.match(text).hasMatch() || format.match(text).hasMatch() || skin.match(text).hasMatch()
           || text.contains(QString::fromUtf8(kUserName)) || (!text.contains(kLatin) && !text.contains(kCyrillic));
}

bool englishMayShow(const QString &text)
{
    return !text.contains(kCyrillic) || sameInBothLanguages(text) || text == QString::fromUtf8("Language (Язык)");
}

bool russianMayShow(const QString &text)
{
    return text.contains(kCyrillic) || sameInBothLanguages(text);
}

// In a window of fixed size every label and button shows its whole text.
void expectTextsFit(QWidget *window, const char *what)
{
    if (window->minimumSize() != window->maximumSize())
        return;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (!w->isVisibleTo(window))
            continue;
        QSize need;
        QString text;
        if (auto *l = qobject_cast<QLabel *>(w); l && !l->wordWrap()) {
            need = l->sizeHint();
            text = l->text();
        } else if (auto *b = qobject_cast<QAbstractButton *>(w)) {
            need = b->sizeHint();
            text = b->text();
        } else if (auto *g = qobject_cast<QGroupBox *>(w)) {
            need = QSize(g->fontMetrics().horizontalAdvance(g->title()) + 16, 0);
            text = g->title();
        } else {
            continue;
        }
        const std::string which = std::string(what) + ": " + w->metaObject()->className() + ' ' + w->objectName().toStdString()
                                  + " \"" + text.toStdString() + '"';
        EXPECT_LE(need.width(), w->width()) << which;
        EXPECT_LE(need.height(), w->height()) << which;
    }
}

// ---- contrast: what a user must see of a control whatever the look ----

// The least contrast ratio of the drawn parts of an unticked check box's indicator, and of a
// tool bar icon's ink, with the background they stand on. The toolkit's own pale icons (the
// report preview's) reach 1.5 on the light skins; a dark icon on a dark skin stayed near 1.2.
constexpr double kMinIndicatorContrast = 2.0;
constexpr double kMinIconContrast = 1.45;

// The most frequent colour of a picture: the background a control is drawn on.
QColor commonColour(const QImage &image)
{
    std::map<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    return QColor::fromRgb(std::max_element(counts.begin(), counts.end(), [](auto &a, auto &b) { return a.second < b.second; })->first);
}

// Every check box's indicator, unticked, and every tool bar icon stand out of their background.
void expectControlsStandOut(QWidget *window, const std::string &what)
{
    for (QCheckBox *box : window->findChildren<QCheckBox *>()) {
        if (!box->isVisibleTo(window) || box->window() != window)
            continue;
        const QSignalBlocker quiet(box);
        const Qt::CheckState was = box->checkState();
        box->setCheckState(Qt::Unchecked);
        const QImage image = box->grab().toImage();
        box->setCheckState(was);
        QStyleOptionButton option;
        option.initFrom(box);
        const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box) & image.rect();
        const QColor back = box->palette().color(box->backgroundRole());
        double strongest = 1;
        for (int y = indicator.top(); y <= indicator.bottom(); ++y)
            for (int x = indicator.left(); x <= indicator.right(); ++x)
                strongest = std::max(strongest, appearance::contrastRatio(image.pixelColor(x, y), back));
        EXPECT_GE(strongest, kMinIndicatorContrast) << what << ": check box " << box->objectName().toStdString() << " \""
                                                    << box->text().toStdString() << "\" is hardly seen unticked";
    }
    for (QToolBar *bar : window->findChildren<QToolBar *>()) {
        if (!bar->isVisibleTo(window) || bar->window() != window)
            continue;
        for (QAction *a : bar->actions()) {
            auto *button = qobject_cast<QToolButton *>(bar->widgetForAction(a));
            if (!button || a->icon().isNull() || !a->isVisible())
                continue;
            const QImage image = button->grab().toImage();
            const QColor back = commonColour(image);
            // The icon's ink: the pixels that differ from the background at all. Its strongest
            // fifth (the lines and fills, not their smoothed edges) must stand out.
            std::vector<double> ink;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (const double c = appearance::contrastRatio(image.pixelColor(x, y), back); c > 1.1)
                        ink.push_back(c);
            const std::string which = what + ": tool bar icon of " + a->objectName().toStdString() + " \"" + a->text().toStdString() + '"';
            ASSERT_GT(ink.size(), 20u) << which << " is not drawn";
            std::sort(ink.begin(), ink.end());
            EXPECT_GE(ink[ink.size() * 4 / 5], kMinIconContrast) << which << " is hardly seen";
        }
    }
}

// A window of fixed size fits a 1366 x 768 laptop screen with a task bar of 40 pixels, with
// a window manager's frame (a title bar of 30 pixels and borders of 4) round it.
void expectFitsSmallScreen(QWidget *window, const std::string &what)
{
    if (window->minimumSize() != window->maximumSize())
        return;
    const QSize framed = window->size() + QSize(8, 34);
    EXPECT_LE(framed.width(), 1366) << what << " is too wide for a small screen";
    EXPECT_LE(framed.height(), 768 - 40) << what << " is too tall for a small screen";
}

QWidget *newWindow(const QString &objectName, const QList<QWidget *> &before)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == objectName && w->isVisible() && !before.contains(w))
            return w;
    return nullptr;
}

QAction *action(TForm1 &form, const char *name) { return form.findChild<QAction *>(QString::fromLatin1(name)); }

// Triggers an action whose window is modal; the window is handed to `inspect` while it is
// open, then closed.
void openModal(QAction *trigger, const std::function<void(QWidget *)> &inspect)
{
    bool seen = false;
    QTimer::singleShot(0, [&] {
        QWidget *box = QApplication::activeModalWidget();
        if (!box)
            return;
        seen = true;
        inspect(box);
        box->close();
    });
    trigger->trigger();
    EXPECT_TRUE(seen) << trigger->objectName().toStdString();
}

struct WindowEntry
{
    const char *what;
    // Opens the window from the main window and hands it to `inspect`; a window that is not
    // modal stays open.
    std::function<void(TForm1 &, const std::function<void(QWidget *)> &inspect)> open;
    const char *ruTitle; // nullptr: the title is the user's
    const char *enTitle;
    bool modal = false;
    bool titleFollowsSwitch = false;
};

// Opens a window that is not modal through a main window action and finds it.
auto byAction(const char *actionName, const char *objectName)
{
    return [=](TForm1 &form, const std::function<void(QWidget *)> &inspect) {
        const QList<QWidget *> before = QApplication::topLevelWidgets();
        action(form, actionName)->trigger();
        QWidget *w = newWindow(QString::fromLatin1(objectName), before);
        if (!w) {
            ADD_FAILURE() << actionName << " opened no " << objectName;
            return;
        }
        inspect(w);
    };
}

// Opens a graph set window, then from it its configuration window, which is modal; the
// configuration window is handed to `inside` while it is open.
void openSetConfiguration(TForm1 &form, const std::function<void(QDialog &)> &inside)
{
    byAction("AGraphUnivers", "frmGraphUnivers")(form, [&](QWidget *set) {
        bool seen = false;
        charts::setModalHook([&](QDialog &d) {
            seen = true;
            inside(d);
        });
        set->findChild<QPushButton *>("btnConfig")->click();
        charts::setModalHook(nullptr);
        EXPECT_TRUE(seen) << "the graph set window opened no configuration window";
    });
}

const std::vector<WindowEntry> &windows()
{
    static const std::vector<WindowEntry> list = {
        {"units", byAction("itmDimensionsTune", "frmDimensions"), "Единицы измерений", "Units of Measurement"},
        {"sensor names", byAction("itmAliasEdit", "frmAliasEdit"), "Редактирование названий датчиков",
         "Gauge names edit"},
        {"calculator", byAction("ALambda", "frmLambda"), "Расчет тепловых величин", "Thermal values calculation"},
        {"calculator's choice of table columns",
         [](TForm1 &form, const std::function<void(QWidget *)> &inspect) {
             byAction("ALambda", "frmLambda")(form, [&](QWidget *calculator) {
                 calculator->findChild<QPushButton *>("btnFromTable")->click();
                 QWidget *dialog = calculator->findChild<QWidget *>("frmLambdaTable");
                 if (!dialog) {
                     ADD_FAILURE() << "From the table opened nothing";
                     return;
                 }
                 inspect(dialog);
             });
         },
         "Средние значения из таблицы", "Averages from the table"},
        {"history", [](TForm1 &form, const std::function<void(QWidget *)> &inspect) {
             form.sbStatusClick();
             inspect(form.history());
         },
         "История сообщений в статус-строке", "History of posts in the status bar", false, true},
        {"report settings", byAction("itmReportsTune", "frmReportsTune"), "Настройка печати отчетов",
         "Configuring print reports"},
        {"report preview", [](TForm1 &form, const std::function<void(QWidget *)> &inspect) {
             Q_EMIT form.findChild<QMenu *>("mnuReports")->aboutToShow();
             action(form, "itmReport2")->trigger();
             if (ReportPreview *preview = ReportPreview::current())
                 inspect(preview);
             else
                 ADD_FAILURE() << "no report preview";
         },
         nullptr, nullptr},
        {"column graph", [](TForm1 &form, const std::function<void(QWidget *)> &inspect) {
             const QList<TfrmGraph *> before = TfrmGraph::openWindows();
             form.table()->setCurrentIndex(form.table()->model()->index(0, 1));
             action(form, "AGraph")->trigger();
             for (TfrmGraph *g : TfrmGraph::openWindows())
                 if (!before.contains(g))
                     return inspect(g);
             ADD_FAILURE() << "no graph window";
         },
         "График", "Graphic"},
        {"graph scales", byAction("itmScaleTune", "frmScaleTune"), "Настройка шкал графиков", "Setting Graphs Scales"},
        {"publishing", byAction("itmPublishing", "frmPublishing"), "Публикация", "Publishing"},
        {"screenshot", byAction("AGetScreenshot", "frmScreenshot"), "Экран прибора", "Screenshot"},
        {"graph set", byAction("AGraphUnivers", "frmGraphUnivers"), "Набор графиков №1", "Graphic set №1"},
        {"graph set configuration",
         [](TForm1 &form, const std::function<void(QWidget *)> &inspect) {
             openSetConfiguration(form, [&](QDialog &config) { inspect(&config); });
         },
         "Набор графиков №1", "Graphic set №1", true},
        {"point style chooser",
         [](TForm1 &form, const std::function<void(QWidget *)> &inspect) {
             openSetConfiguration(form, [&](QDialog &config) {
                 auto *sample = config.findChild<charts::PointStyleSample *>();
                 if (!sample) {
                     ADD_FAILURE() << "no point style sample in the configuration window";
                     return;
                 }
                 bool seen = false;
                 charts::setModalHook([&](QDialog &chooser) {
                     seen = true;
                     inspect(&chooser);
                 });
                 Q_EMIT sample->clicked();
                 EXPECT_TRUE(seen) << "a click on a sample opened no chooser";
             });
         },
         "Выбор вида точек графика", "Selection of the points of the graph", true},
        {"bounds settings", byAction("itmBoundAlarm", "frmBoundAlarm"), "Настройка границ и предупреждений",
         "Setting Boundaries and Alarm"},
        {"warnings of a whole-process check", [](TForm1 &form, const std::function<void(QWidget *)> &inspect) {
             const QList<QWidget *> before = QApplication::topLevelWidgets();
             action(form, "ACheckBoundsAlarm")->trigger();
             TfrmAlarm *found = nullptr;
             waitFor([&] {
                 for (QWidget *w : QApplication::topLevelWidgets())
                     if (auto *a = qobject_cast<TfrmAlarm *>(w); a && a->isVisible() && !before.contains(w))
                         found = a;
                 return found != nullptr;
             });
             if (found)
                 inspect(found);
             else
                 ADD_FAILURE() << "the check opened no warnings window";
         },
         "Выход значений за пределы", "Excess parameters"},
        {"about box", [](TForm1 &form, const std::function<void(QWidget *)> &inspect) {
             openModal(action(form, "AAbout"), inspect);
         },
         "О программе Zarvo32", "About Zarvo32", true},
    };
    return list;
}

class Walker : public ProgramFolder
{
protected:
    void SetUp() override
    {
        ProgramFolder::SetUp();
        settings("[Config]\r\nLangId=Eng\r\n");
        // A heat flow and two temperatures, one of them named by the user.
        t.write("Data/230301_1430.ini", "[ProcParam]\r\nStartTime=14:30:00\r\nStartDay=1\r\nStartMonth=3\r\n"
                                        "StartYear=2023\r\nStopTime=14:40:00\r\nStopDay=1\r\nStopMonth=3\r\n"
                                        "StopYear=2023\r\nPoint=3\r\nPeriod=1 min\r\nAdapter01=0,16,1,2\r\n");
        QByteArray readings;
        for (float v : {40.f, 20.f, 5.f, 41.f, 21.f, 4.f, 42.f, 22.f, 3.f})
            readings.append(reinterpret_cast<const char *>(&v), 4);
        t.write("Data/230301_1430.bin", readings);
        t.write("Config/Alarm.ini", "[Max]\r\nA1D1_Val=30\r\nA1D1_On=Yes\r\n"); // the heat flow is above it
        t.write("Config/Alias.ini", QByteArray("[Alias]\r\nA1D2=") + kUserName + "\r\n");
        t.write("Config/Reports.ini",
                "[Report2]\r\nVisible=Yes\r\nTitle=" + QByteArray(kReportTitle) + "\r\nChBox1=Yes\r\nAd1=1\r\nD1=2\r\n");
        form = std::make_unique<TForm1>();
        form->createHistoryWindow();
        ASSERT_TRUE(waitFor([&] { return form->table()->rowCount() == 5; }));
    }
    void TearDown() override
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w != form.get())
                w->close();
        form.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        lang::set(lang::English);
        ProgramFolder::TearDown();
    }
    void closeSecondaryWindows()
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w != form.get() && w != form->history() && w->isVisible())
                w->close();
        form->history()->hide();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The main window's own texts; the process list keeps the language of its last build.
    Texts mainTexts() { return visibleTexts(form.get(), {form->processList()}); }

    std::unique_ptr<TForm1> form;
};

} // namespace

TEST_F(Walker, EveryWindowSpeaksTheLanguageItWasOpenedIn)
{
    std::map<std::string, Texts> english;
    for (const WindowEntry &e : windows())
        e.open(*form, [&](QWidget *w) {
            const Texts texts = visibleTexts(w);
            if (e.enTitle) {
                EXPECT_EQ(w->windowTitle(), QString::fromUtf8(e.enTitle)) << e.what;
            }
            for (const Text &t : texts)
                EXPECT_TRUE(englishMayShow(t.text)) << e.what << ": " << t.where.toStdString() << " \"" << t.text.toStdString() << '"';
            expectTextsFit(w, e.what);
            expectFitsSmallScreen(w, e.what);
            english[e.what] = texts;
        });
    for (const Text &t : mainTexts())
        EXPECT_TRUE(englishMayShow(t.text)) << "main window: " << t.where.toStdString() << " \"" << t.text.toStdString() << '"';
    const Texts mainEnglish = mainTexts();

    closeSecondaryWindows();
    form->ALangRusExecute();
    // The table's headings, which reports look their columns up in, follow at its next refresh.
    ASSERT_TRUE(waitFor([&] { return form->table()->cellText(2, 0) == QString::fromUtf8("Ад1Д1"); }));
    const auto expectRussian = [](const char *what, const Texts &en, const Texts &ru) {
        ASSERT_EQ(en.size(), ru.size()) << what;
        for (qsizetype i = 0; i < en.size(); ++i) {
            EXPECT_EQ(en[i].where.toStdString(), ru[i].where.toStdString()) << what;
            EXPECT_TRUE(russianMayShow(ru[i].text)) << what << ": " << ru[i].where.toStdString() << " \"" << ru[i].text.toStdString() << '"';
            if (sameInBothLanguages(en[i].text))
                continue;
            EXPECT_TRUE(ru[i].text.contains(kCyrillic) && ru[i].text != en[i].text)
                << what << ": " << ru[i].where.toStdString() << " \"" << en[i].text.toStdString() << "\" became \""
                << ru[i].text.toStdString() << '"';
        }
    };
    for (const WindowEntry &e : windows())
        e.open(*form, [&](QWidget *w) {
            if (e.ruTitle) {
                EXPECT_EQ(w->windowTitle(), QString::fromUtf8(e.ruTitle)) << e.what;
            }
            expectRussian(e.what, english[e.what], visibleTexts(w));
            expectTextsFit(w, e.what);
            expectFitsSmallScreen(w, e.what);
        });
    expectRussian("main window", mainEnglish, mainTexts());
}

TEST_F(Walker, OpenWindowsKeepTheirLanguageAcrossASwitch)
{
    std::map<std::string, std::pair<QPointer<QWidget>, Texts>> open;
    for (const WindowEntry &e : windows())
        if (!e.modal)
            e.open(*form, [&](QWidget *w) { open[e.what] = {w, visibleTexts(w)}; });
    form->statusBar1()->showProgress(true);
    EXPECT_EQ(form->statusBar1()->cancelButton()->text(), "Cancel");
    form->statusBar1()->showProgress(false);

    form->ALangRusExecute();
    for (const WindowEntry &e : windows()) {
        if (e.modal)
            continue;
        const auto &[w, before] = open[e.what];
        ASSERT_FALSE(w.isNull()) << e.what;
        Texts now = visibleTexts(w);
        if (e.titleFollowsSwitch) {
            EXPECT_EQ(now.value(0).text, QString::fromUtf8(e.ruTitle)) << e.what;
            now.removeFirst();
            EXPECT_EQ(now.size(), before.size() - 1) << e.what;
            continue;
        }
        ASSERT_EQ(now.size(), before.size()) << e.what;
        for (qsizetype i = 0; i < now.size(); ++i)
            EXPECT_EQ(now[i].text, before[i].text) << e.what << ": " << now[i].where.toStdString();
    }
    // The cancel button of a download speaks the language current when it is shown.
    form->statusBar1()->showProgress(true);
    EXPECT_EQ(form->statusBar1()->cancelButton()->text(), QString::fromUtf8("Отмена"));
    form->statusBar1()->showProgress(false);
}

TEST_F(Walker, SwitchingTouchesNoArchiveAndTheListKeepsItsLabels)
{
    // A download's working files: a rebuild of the process list would take them for debris.
    t.write("Data/230302_1430.i", "[ProcParam]\r\n");
    t.write("Data/230302_1430.b", "1234");
    const QString label = form->processList()->item(0)->text();
    ASSERT_EQ(label, "1 march 2023, 14:30:00 - 1 march 2023, 14:40:00");
    form->ALangRusExecute();
    form->ALangEngExecute();
    form->ALangRusExecute();
    // Let the table's refresh, which every switch raises, run.
    const QString russianHeading = QString::fromUtf8("Температура, °C");
    ASSERT_TRUE(waitFor([&] { return form->table()->cellText(3, 1) == russianHeading; }));
    EXPECT_TRUE(QFile::exists(t.file("Data/230302_1430.i")));
    EXPECT_TRUE(QFile::exists(t.file("Data/230302_1430.b")));
    EXPECT_EQ(form->processList()->item(0)->text(), label);
    form->ListBoxChoiceProcFill();
    ASSERT_TRUE(waitFor([&] { return !form->processListRebuilding(); }));
    EXPECT_EQ(form->processList()->item(0)->text(), QString::fromUtf8("1 марта 2023, 14:30:00 - 1 марта 2023, 14:40:00"));
}

// Every window of the walker on a dark skin and a light one, in both languages: the unticked
// check boxes and the tool bar icons stand out of their background.
class WalkerLooks : public Walker, public ::testing::WithParamInterface<std::tuple<const char *, lang::Index>>
{
};

TEST_P(WalkerLooks, CheckBoxesAndToolBarIconsStandOut)
{
    const auto [skin, language] = GetParam();
    form->look()->setSkin(QString::fromUtf8(skin) + appearance::kInternalSuffix);
    if (language == lang::Russian) {
        form->ALangRusExecute();
        ASSERT_TRUE(waitFor([&] { return form->table()->cellText(2, 0) == QString::fromUtf8("Ад1Д1"); }));
    }
    for (const WindowEntry &e : windows())
        e.open(*form, [&](QWidget *w) { expectControlsStandOut(w, std::string(skin) + ' ' + e.what); });
    expectControlsStandOut(form.get(), std::string(skin) + " main window");
}

INSTANTIATE_TEST_SUITE_P(Skins, WalkerLooks,
                         ::testing::Combine(::testing::Values("DarkGlass", "Snow Leopard"),
                                            ::testing::Values(lang::English, lang::Russian)));

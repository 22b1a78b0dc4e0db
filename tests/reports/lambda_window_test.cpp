/*
 * Drives the thermal-values window TfrmLambda through its widgets. It covers the starting inputs,
 * the recalculation of λ, R and R0 as fields change, the comma input rule and the red mark on an
 * impossible thickness. It also covers the position stored in the main ini, filling inputs from
 * averages of a data table's columns, and copying to the clipboard. Status messages are collected
 * from the general status sink, and prompter messages are checked. TearDown closes every top-level
 * window and delivers deferred deletes, so windows from one test do not reach the next.
 */
#include "base/generalstatus.h"
#include "base/inifile.h"
#include "measure/ui/datatable.h"
#include "processfixture.h"
#include "reports/thermalvalues.h"
#include "reports/ui/lambda.h"
#include "scriptedprompter.h"
#include "waituntil.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class LambdaWindow : public ::testing::Test
{
protected:
    // Every status message is appended to statuses, so a test can check the last one.
    void SetUp() override { status::setGeneralSink([this](const QString &t) { statuses << t; }); }
    void TearDown() override
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            w->close();
        // Posted DeferredDelete events are delivered here, so objects scheduled for deletion are
        // gone before the sink is cleared.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        status::setGeneralSink({});
        lang::set(lang::English);
    }
    static QLineEdit *field(TfrmLambda *w, const char *name) { return w->findChild<QLineEdit *>(name); }
    IniFile mainIni() const { return IniFile(paths::mainIni()); }
    // The primary screen's available area, from which the centred and clamped positions are worked
    // out.
    static QSize screen() { return QGuiApplication::primaryScreen()->availableGeometry().size(); }

    ProcessFixture fx;
    ScriptedPrompter prompter;
    QStringList statuses;
};

} // namespace

TEST_F(LambdaWindow, OpensWithItsValuesRecalculatesAtEveryChangeAndKeepsItsPlace)
{
    lang::set(lang::Russian);
    TfrmLambda *w = TfrmLambda::open(nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), QString::fromUtf8("Расчет тепловых величин"));
    // The size is fixed at 545 by 283, and equal minimum and maximum sizes mean it cannot be
    // resized.
    EXPECT_EQ(w->size(), QSize(545, 283));
    EXPECT_EQ(w->minimumSize(), w->maximumSize());
    QStringList titles;
    for (QGroupBox *g : w->findChildren<QGroupBox *>())
        titles << g->title();
    EXPECT_EQ(titles, QStringList({QString::fromUtf8(" Исходные данные "), QString::fromUtf8(" Теплопроводность "),
                                   QString::fromUtf8(" Тепловое сопротивление  "),
                                   QString::fromUtf8(" Сопротивление  теплопередаче по ГОСТ 26602.1 ")}));
    EXPECT_EQ(field(w, "EditQ")->text(), "104,5");
    EXPECT_EQ(field(w, "EditdT")->text(), "16,0");
    EXPECT_EQ(field(w, "EditH")->text(), "30,0");
    // The default inputs give λ 0,196, R 0,153 and R0 0,322, each with three decimals and a comma.
    EXPECT_EQ(w->lambdaText(), "0,196");
    EXPECT_EQ(w->rText(), "0,153");
    EXPECT_EQ(w->r0Text(), "0,322");
    const QLabel *panel = w->findChild<QLabel *>("PanelR0");
    EXPECT_EQ(panel->font().pointSize(), 14);
    EXPECT_TRUE(panel->font().bold());
    // Centred when nothing is stored.
    EXPECT_EQ(w->pos(), QPoint((screen().width() - 545) / 2, (screen().height() - 283) / 2));

    field(w, "EditdT")->clear();
    // An empty ΔT leaves R with no value, shown as kNoValue.
    EXPECT_EQ(w->rText(), reports::kNoValue);
    QTest::keyClicks(field(w, "EditdT"), "8.0");
    // Halving ΔT from 16 to 8 doubles λ from 0,196 to 0,392 and halves R from 0,153 to 0,077.
    EXPECT_EQ(w->lambdaText(), "0,392");
    EXPECT_EQ(w->rText(), "0,077");
    // The typed point shows as the comma it is read as; a second point stays and is no number.
    EXPECT_EQ(field(w, "EditdT")->text(), "8,0");
    QTest::keyClicks(field(w, "EditdT"), ".5");
    EXPECT_EQ(field(w, "EditdT")->text(), "8,0.5");
    EXPECT_EQ(w->rText(), reports::kNoValue);
    field(w, "EditdT")->setText("8,0");
    // A point typed in the middle of a number keeps the cursor where it was.
    field(w, "EditQ")->setText("1045");
    field(w, "EditQ")->setCursorPosition(3);
    QTest::keyClicks(field(w, "EditQ"), ".");
    EXPECT_EQ(field(w, "EditQ")->text(), "104,5");
    // The cursor stood after "104" at position 3; the comma goes in there and the cursor moves
    // past it to 4.
    EXPECT_EQ(field(w, "EditQ")->cursorPosition(), 4);
    // Q is back to 104,5, so λ is again the value for ΔT 8.
    EXPECT_EQ(w->lambdaText(), "0,392");

    // A thickness that is no number: λ alone has no value.
    field(w, "EditH")->setText("abc");
    EXPECT_EQ(w->lambdaText(), reports::kNoValue);
    // R and R0 do not use the thickness, so they keep their values; with ΔT 8, R0 is 0,245.
    EXPECT_EQ(w->rText(), "0,077");
    EXPECT_EQ(w->r0Text(), "0,245");
    field(w, "EditH")->setText("30,0");

    // A thickness no wall can have: λ alone fails, and its field turns red.
    const QColor normal = field(w, "EditH")->palette().color(QPalette::Text);
    field(w, "EditH")->setText("0");
    EXPECT_EQ(w->lambdaText(), reports::kNoValue);
    EXPECT_EQ(w->rText(), "0,077");
    const QColor red = field(w, "EditH")->palette().color(QPalette::Text);
    EXPECT_NE(red, normal);
    // The check is loose: the text colour must change and its red component must exceed twice its
    // green.
    EXPECT_GT(red.red(), 2 * red.green());
    field(w, "EditH")->setText("30");
    // A valid thickness restores the original text colour.
    EXPECT_EQ(field(w, "EditH")->palette().color(QPalette::Text), normal);

    w->move(40, 50);
    w->close();
    // Closing stores the window's position under FormLambda in the main ini.
    EXPECT_EQ(mainIni().readString("FormLambda", "Left"), "40");
    EXPECT_EQ(mainIni().readString("FormLambda", "Top"), "50");
    // Each opening is a window of its own, at the stored place.
    TfrmLambda *a = TfrmLambda::open(nullptr, nullptr);
    TfrmLambda *b = TfrmLambda::open(nullptr, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(b->pos(), QPoint(40, 50));
}

TEST_F(LambdaWindow, StoredPlaceThatIsNoWholeNumberReadsAsTheCentre)
{
    struct Case
    {
        const char *left, *top;
        QPoint expected; // -1: the centre
    };
    const QSize s = screen();
    const QPoint centre((s.width() - 545) / 2, (s.height() - 283) / 2);
    // Left and Top are read separately. A text, a comma number or a ten-character value gives that
    // coordinate's centre. Out-of-range numbers are clamped: X to 0 and Y to the screen height
    // less 283 and 25. " 30 " reads as 30.
    const Case cases[] = {
        {"abc", "12,5", centre},
        {"1234567890", "20", QPoint(centre.x(), 20)}, // ten characters are too many
        {"-100", "99999", QPoint(0, s.height() - 283 - 25)},
        {" 30 ", "999999999", QPoint(30, s.height() - 283 - 25)},
    };
    for (const Case &c : cases) {
        mainIni().writeString("FormLambda", "Left", c.left);
        mainIni().writeString("FormLambda", "Top", c.top);
        TfrmLambda *w = TfrmLambda::open(nullptr, nullptr);
        EXPECT_EQ(w->pos(), c.expected) << c.left << " " << c.top;
        EXPECT_EQ(w->lambdaText(), "0,196");
        w->close();
    }
    // None of the bad stored values raises a message.
    EXPECT_TRUE(prompter.messages.isEmpty()) << prompter.messages.join('\n').toStdString();
}

TEST_F(LambdaWindow, FromTheTableFillsAveragesOfTheChosenColumnsAndRows)
{
    // Heat flow, inner temperature, humidity, outer temperature of adapter 1.
    const QString ini = fx.writeIni("230305_1430", 5, "1 min", {"Adapter01=0,16,1,19,2"});
    const uint32_t err = 0xFFFFFFFFu;
    const auto f = ProcessFixture::f;
    // Reading 1 lacks the heat flow, reading 2 the humidity and reading 3 the inner temperature;
    // err is the error pattern.
    fx.writeBin("230305_1430", {f(10), f(20), f(50), f(5),  //
                                err, f(21), f(50), f(6),    //
                                f(14), f(22), err, f(2),    //
                                f(12), err, f(50), f(0),    //
                                f(20), f(25), f(50), f(5)});
    measure::DataTable table;
    table.resize(600, 300);
    ASSERT_EQ(table.StringGrid1Fill(ini), measure::DataTable::FillResult::Filled);
    // Reading rows 1 to 3 selected.
    table.selectionModel()->select(QItemSelection(table.model()->index(1, 0), table.model()->index(3, 3)),
                                   QItemSelectionModel::ClearAndSelect);

    TfrmLambda *w = TfrmLambda::open(nullptr, &table);
    // Opens the column dialog, checks its choices, picks selected or all rows and accepts. It
    // returns false when no dialog appeared.
    const auto choose = [&](bool selectedRows) {
        w->fromTable();
        auto *dialog = w->findChild<QDialog *>("frmLambdaTable");
        if (!dialog)
            return false;
        EXPECT_EQ(dialog->findChild<QComboBox *>("cbHeatFlow")->count(), 1);
        auto *inner = dialog->findChild<QComboBox *>("cbInner");
        EXPECT_EQ(inner->count(), 2); // humidity is no temperature
        EXPECT_EQ(inner->itemText(0), "Ad1D2");
        EXPECT_EQ(dialog->findChild<QComboBox *>("cbOuter")->currentText(), "Ad1D4");
        EXPECT_EQ(dialog->findChild<QRadioButton *>("rbSelectedRows")->text(), "Selected rows: 3");
        EXPECT_EQ(dialog->findChild<QRadioButton *>("rbAllRows")->text(), "All rows: 5");
        dialog->findChild<QRadioButton *>(selectedRows ? "rbSelectedRows" : "rbAllRows")->setChecked(true);
        dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        return true;
    };
    ASSERT_TRUE(choose(true));
    // Of readings 1 to 3, only reading 2 has a heat flow and both temperatures. So Q is 14, ΔT is
    // 22 − 2 = 20, and R is 20 / 14, about 1,429.
    EXPECT_EQ(field(w, "EditQ")->text(), "14,000");
    EXPECT_EQ(field(w, "EditdT")->text(), "20,000");
    EXPECT_EQ(w->rowsUsedText(), "Averages over rows: 1");
    EXPECT_EQ(w->rText(), "1,429");
    ASSERT_TRUE(choose(false));
    // Over all rows, readings 0, 2 and 4 qualify: Q is (10 + 14 + 20) / 3 and ΔT is (15 + 20 + 20)
    // / 3.
    EXPECT_EQ(field(w, "EditQ")->text(), "14,667");
    EXPECT_EQ(field(w, "EditdT")->text(), "18,333");
    EXPECT_EQ(w->rowsUsedText(), "Averages over rows: 3");

    // Cancel changes nothing.
    field(w, "EditQ")->setText("1");
    w->fromTable();
    w->findChild<QDialog *>("frmLambdaTable")->reject();
    // A rejected dialog leaves EditQ as it was typed.
    EXPECT_EQ(field(w, "EditQ")->text(), "1");
}

TEST_F(LambdaWindow, FromTheTableNeedsAHeatFlowAndTwoTemperatures)
{
    // With only these sensors the process cannot supply a heat flow and two temperatures. So no
    // dialog opens, a status explains why, and EditQ keeps its default.
    const QString ini = fx.writeIni("230305_1430", 2, "1 min", {"Adapter01=0,16,1"});
    fx.writeBin("230305_1430", {ProcessFixture::f(1), ProcessFixture::f(2), ProcessFixture::f(3), ProcessFixture::f(4)});
    measure::DataTable table;
    table.StringGrid1Fill(ini);
    TfrmLambda *w = TfrmLambda::open(nullptr, &table);
    w->fromTable();
    EXPECT_EQ(w->findChild<QDialog *>("frmLambdaTable"), nullptr);
    EXPECT_EQ(statuses.value(statuses.size() - 1), "The process has no heat flow column and two temperature columns");
    EXPECT_EQ(field(w, "EditQ")->text(), "104,5");
}

TEST_F(LambdaWindow, CtrlCAndCopyPutInputsAndResultsOnTheClipboard)
{
    TfrmLambda *w = TfrmLambda::open(nullptr, nullptr);
    w->show();
    QApplication::setActiveWindow(w);
    // The expected text is computed from the default inputs, and its last line holds the three
    // results, tab-separated and ended with CRLF.
    const QString expected = reports::thermalCopyText("104,5", "16,0", "30,0", reports::thermalValues("104,5", "16,0", "30,0"));
    ASSERT_TRUE(expected.endsWith("0,196\t0,153\t0,322\r\n"));

    QGuiApplication::clipboard()->clear();
    // Ctrl+C in a field with no selection copies the whole calculation.
    QTest::keyClick(field(w, "EditQ"), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), expected);
    EXPECT_EQ(statuses.value(statuses.size() - 1), "Calculation copied to clipboard");

    // Text selected in a field is copied as usual.
    field(w, "EditdT")->selectAll();
    QTest::keyClick(field(w, "EditdT"), Qt::Key_C, Qt::ControlModifier);
    // With text selected, the field's own copy takes over.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "16,0");

    QGuiApplication::clipboard()->clear();
    w->findChild<QPushButton *>("btnCopy")->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), expected);
}

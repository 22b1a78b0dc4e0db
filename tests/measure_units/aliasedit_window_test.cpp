// The sensor names window driven by keys and clicks, as the user works it.
#include "measure/aliases.h"
#include "measure/ui/aliasedit.h"
#include "windowfixture.h"

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

namespace {
// Fixture that opens the single names window and finds its controls by object name; statusTexts,
// table, graph, dir and the main settings helpers come from WindowFixture.
class AliasEditWindow : public WindowFixture
{
protected:
    // Opens with no parent and then fetches the one instance. Waiting for exposure lets key and
    // mouse events reach it, and a null result lets each test stop at ASSERT_NE.
    TfrmAliasEdit *openWindow()
    {
        TfrmAliasEdit::open(nullptr);
        TfrmAliasEdit *w = TfrmAliasEdit::instance();
        if (w) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
        }
        return w;
    }
    // Name fields are EditName1 to EditName8, so k counts from 1.
    static QLineEdit *field(QWidget *w, int k)
    {
        return w->findChild<QLineEdit *>(QStringLiteral("EditName") + QString::number(k));
    }
    static QListWidget *list(QWidget *w) { return w->findChild<QListWidget *>(QStringLiteral("ListBoxAdapters")); }
    static QScrollBar *widthBar(QWidget *w) { return w->findChild<QScrollBar *>(QStringLiteral("ScrollBarColWidth")); }
    // Reads through a new IniFile on each call, so it sees what the window wrote to disk; the
    // "<missing>" default tells an absent key from an empty value.
    QString alias(const char *key)
    {
        return IniFile(paths::aliasIni()).readString("Alias", key, QStringLiteral("<missing>"));
    }
    void writeAlias(const QByteArray &text) { dir.write(QStringLiteral("Config/Alias.ini"), text); }
};
} // namespace

TEST_F(AliasEditWindow, ChoosingAnotherAdapterStoresTheTypedNames)
{
    writeAlias("[Alias]\r\nA2D1=Existing\r\n");
    TfrmAliasEdit *w = openWindow();
    ASSERT_NE(w, nullptr);
    // 33 modules on rows 0 to 32, with adapter 1 selected first.
    EXPECT_EQ(list(w)->count(), 33);
    EXPECT_EQ(list(w)->item(32)->text(), QLatin1String("Module 33"));
    EXPECT_EQ(list(w)->currentRow(), 0);
    EXPECT_EQ(statusTexts, QStringList{QStringLiteral("Editing Sensor Names")});

    QTest::keyClicks(field(w, 1), QStringLiteral("Roof"));
    // Moving the list row is what stores the typed names of the adapter being left and loads the
    // next adapter's names.
    QTest::keyClick(list(w), Qt::Key_Down);

    EXPECT_EQ(alias("A1D1"), QLatin1String("Roof"));
    EXPECT_EQ(alias("A1D8"), QString()); // empty fields are written as empty values
    EXPECT_EQ(field(w, 1)->text(), QLatin1String("Existing"));
    EXPECT_EQ(field(w, 2)->text(), QString());

    // Browsing back without typing writes nothing for adapter 2.
    QTest::keyClick(list(w), Qt::Key_Up);
    // A2D2 stays absent, so going back to adapter 1 stored nothing for adapter 2.
    EXPECT_EQ(alias("A2D2"), QLatin1String("<missing>"));
    EXPECT_EQ(field(w, 1)->text(), QLatin1String("Roof"));
    // The heading of the column follows the stored name.
    EXPECT_EQ(measure::GetGaugeDisplayName(0x01, 0), QLatin1String("Roof (Ad1D1)"));
}

TEST_F(AliasEditWindow, EnterInANameFieldStoresAndCloses)
{
    TfrmAliasEdit *w = openWindow();
    ASSERT_NE(w, nullptr);
    const QPoint pos = w->pos();
    // A name is text: a point in it stays a point.
    QTest::keyClicks(field(w, 3), QStringLiteral("Wall 2.5"));
    QTest::keyClick(field(w, 3), Qt::Key_Return);
    // Closing is checked only after flushDeletes, when instance() can report null.
    flushDeletes();

    EXPECT_EQ(TfrmAliasEdit::instance(), nullptr);
    EXPECT_EQ(alias("A1D3"), QLatin1String("Wall 2.5"));
    EXPECT_TRUE(table->test());
    EXPECT_FALSE(graph->test()); // only the table shows names at once
    // 345 is the window's starting width, as the size test below shows.
    EXPECT_EQ(mainValue("Alias", "Width"), QLatin1String("345"));
    EXPECT_EQ(mainValue("Alias", "Left"), QString::number(pos.x()));
    EXPECT_EQ(mainValue("Alias", "Top"), QString::number(pos.y()));
}

// Browsing and the close button leave no names file, but the table is still told to refresh.
TEST_F(AliasEditWindow, OpenAndCloseWithoutTypingMakesNoNamesFile)
{
    TfrmAliasEdit *w = openWindow();
    ASSERT_NE(w, nullptr);
    QTest::keyClick(list(w), Qt::Key_Down); // browsing is not editing
    QTest::mouseClick(w->findChild<QPushButton *>(QStringLiteral("BtnClose")), Qt::LeftButton);
    flushDeletes();
    EXPECT_EQ(TfrmAliasEdit::instance(), nullptr);
    EXPECT_FALSE(QFileInfo::exists(paths::aliasIni()));
    EXPECT_TRUE(table->test());
}

TEST_F(AliasEditWindow, OpensOnTheStoredAdapterWithItsNames)
{
    writeMain("[Alias]\r\nAdapter=12\r\nWidth=420\r\n");
    writeAlias("[Alias]\r\nA12D1=North\r\nA12D8=South\r\nA1D1=Other\r\n");
    TfrmAliasEdit::open(nullptr);
    TfrmAliasEdit::open(nullptr); // the second call only brings it forward
    TfrmAliasEdit *w = TfrmAliasEdit::instance();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(statusTexts.size(), 1);
    // Stored Adapter=12 selects row 11, because rows count adapters from 0.
    EXPECT_EQ(list(w)->currentRow(), 11);
    EXPECT_EQ(field(w, 1)->text(), QLatin1String("North"));
    EXPECT_EQ(field(w, 8)->text(), QLatin1String("South"));
    // 420 lies inside the 345 to 450 width limits, so it is restored as stored.
    EXPECT_EQ(w->width(), 420);

    // Enter on the list closes too; nothing was typed, so the names file is untouched.
    const QByteArray before = dir.read(QStringLiteral("Config/Alias.ini"));
    QTest::keyClick(list(w), Qt::Key_Enter);
    flushDeletes();
    EXPECT_EQ(TfrmAliasEdit::instance(), nullptr);
    EXPECT_EQ(dir.read(QStringLiteral("Config/Alias.ini")), before);
}

TEST_F(AliasEditWindow, WidthControlStoresAtOnce)
{
    // The column width is global to the process, so it is saved here and restored at the end.
    const int saved = measure::minColumnWidth();
    measure::setMinColumnWidth(65);
    TfrmAliasEdit *w = openWindow();
    ASSERT_NE(w, nullptr);
    QScrollBar *bar = widthBar(w);
    auto *number = w->findChild<QLabel *>(QStringLiteral("LabelColWidth"));
    EXPECT_EQ(bar->value(), 65);
    EXPECT_EQ(number->text(), QLatin1String("65"));
    EXPECT_EQ(mainValue("Config", "ColWidth"), QLatin1String("<missing>")); // opening stores nothing

    // End and Home move the bar to its limits 150 and 30, the same range setMinColumnWidth clamps
    // to; each change is stored at once.
    QTest::keyClick(bar, Qt::Key_End);
    EXPECT_EQ(measure::minColumnWidth(), 150);
    EXPECT_EQ(mainValue("Config", "ColWidth"), QLatin1String("150"));
    EXPECT_EQ(number->text(), QLatin1String("150"));

    QTest::keyClick(bar, Qt::Key_Home);
    EXPECT_EQ(mainValue("Config", "ColWidth"), QLatin1String("30"));
    // A click on the right arrow steps by one pixel.
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() - 3, bar->height() / 2));
    // From 30, one arrow click gives 31.
    EXPECT_EQ(measure::minColumnWidth(), 31);
    EXPECT_EQ(mainValue("Config", "ColWidth"), QLatin1String("31"));

    // Return on the bar closes the window as well.
    QTest::keyClick(bar, Qt::Key_Return);
    flushDeletes();
    EXPECT_EQ(TfrmAliasEdit::instance(), nullptr);
    measure::setMinColumnWidth(saved);
}

TEST_F(AliasEditWindow, NameFieldsFollowTheWidthWithinItsLimits)
{
    TfrmAliasEdit *w = openWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->size(), QSize(345, 390));
    // Requested widths clamp to the 345 to 450 limits: 400 stays 400, 600 becomes 450 and 200
    // becomes 345; the height stays 390 whatever is asked.
    for (int requested : {400, 600, 200}) {
        w->resize(requested, 500);
        const int width = std::clamp(requested, 345, 450);
        EXPECT_EQ(w->size(), QSize(width, 390));
        for (int k = 1; k <= 8; ++k) {
            const QLineEdit *f = field(w, k);
            // Each field's right edge stays 5 pixels short of the window's width at every size.
            EXPECT_EQ(f->x() + f->width() + 5, width) << requested << " field " << k;
        }
    }
}

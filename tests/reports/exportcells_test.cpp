/*
 * Checks tableNumber and ReportRows::appendCell. tableNumber must accept only the table's
 * decimal-comma numbers and give the same double as parsing the equivalent dot text. appendCell
 * must write the same UTF-8 bytes that cell() returns, for every cell. The second check fills a
 * real DataTableModel from generated process files under several periods and units. It then
 * switches the current units to show that the report keeps the units it was built with.
 */
#include "reports/exportcells.h"
#include "processfixture.h"

#include "measure/datatablemodel.h"
#include "reports/reportdata.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using reports::tableNumber;

TEST(TableNumberTest, ReadsTheTablesDecimalCommaNumbersOnly)
{
    struct Case { const char *text; bool number; double value; int decimals; };
    // Only an optional minus, digits and at most one comma followed by digits pass, and decimals
    // counts the digits after the comma. Spaces, dots, a bare or trailing comma, and date or time
    // texts fail.
    const Case cases[] = {
        {"68,00", true, 68.0, 2},       {"-1,5", true, -1.5, 1},  {"0", true, 0.0, 0},
        {"-12", true, -12.0, 0},         {"...", false, 0, 0},     {"", false, 0, 0},
        {"1,", false, 0, 0},             {",5", false, 0, 0},      {"-", false, 0, 0},
        {"12a", false, 0, 0},            {"1,2,3", false, 0, 0},   {"1.5", false, 0, 0},
        {" 1", false, 0, 0},             {"5.3.2023", false, 0, 0}, {"14:30", false, 0, 0},
        {"1234567890123456789,5", true, 1234567890123456789.5, 1},
    };
    for (const Case &c : cases) {
        double value = -99;
        int decimals = -1;
        ASSERT_EQ(tableNumber(QString::fromUtf8(c.text), value, decimals), c.number) << c.text;
        if (c.number) {
            // Equality is exact: the 19-digit case must round to the same double as its literal.
            EXPECT_EQ(value, c.value) << c.text;
            EXPECT_EQ(decimals, c.decimals) << c.text;
        }
    }
    double value = 0;
    int decimals = 0;
    EXPECT_FALSE(tableNumber(QString::fromUtf8("١٢"), value, decimals)); // digits of another script
}

TEST(TableNumberTest, GivesTheDoubleThatParsingTheDecimalGives)
{
    // A fixed seed means each run checks the same 200,000 numbers, with 0 to 6 places in turn.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> any(-100000.0, 100000.0);
    for (int i = 0; i < 200000; ++i) {
        const int places = i % 7;
        const QString text = QString::number(any(random), 'f', places);
        double value = 0;
        int decimals = 0;
        ASSERT_TRUE(tableNumber(QString(text).replace('.', ','), value, decimals)) << text.toStdString();
        ASSERT_EQ(value, text.toDouble()) << text.toStdString();
        ASSERT_EQ(decimals, places);
    }
}

// The writers that stream bytes write exactly the table's cell texts: dates across midnight,
// times with and without seconds, converted values, error readings, readings the file lacks,
// and the degrees-minutes-seconds text with its quote and degree sign.
TEST(ReportRowsTest, CellBytesAreTheCellTexts)
{
    struct Case
    {
        const char *period;
        int readings;
        int temperature, inclination;
    };
    // The three periods give different date and time texts, and each case uses a different pair of
    // temperature and inclination units.
    const Case cases[] = {{"10 sec", 300, units::Fahrenheit, units::DegMinSec},
                          {"10 min", 300, units::Celsius, units::Degrees},
                          {"1 hour", 100, units::Fahrenheit, units::ArcMinutes}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.period);
        ProcessFixture fx;
        units::setCurrent(units::Temperature, c.temperature);
        units::setCurrent(units::Inclination, c.inclination);
        // Three readings more than the file holds.
        const QString ini = fx.writeIni("230305_1430", c.readings + 3, c.period, {"Adapter01=0,0,57,19"});
        std::mt19937 random(7);
        std::uniform_real_distribution<float> value(-3000.0f, 3000.0f);
        std::vector<uint32_t> patterns;
        for (int r = 0; r < c.readings; ++r)
            for (int ch = 0; ch < 3; ++ch)
                patterns.push_back(r % 17 == ch ? 0xFFFFFFFFu : r % 23 == ch ? 0x7E967612u : ProcessFixture::f(value(random)));
        fx.writeBin("230305_1430", patterns);
        measure::DataTableModel table;
        table.fill(ini);
        reports::ReportDescription d;
        for (int s = 0; s < 3; ++s)
            d.slots[size_t(s)] = {true, 1, s + 1};
        const reports::TableCells cells{[&](int col, int row) { return table.cellText(col, row); }, table.gridColumnCount(),
                                        table.gridRowCount()};
        // The snapshot is built while the case's units are current.
        const reports::ReportRows rows(reports::makeSnapshot(1, d, cells, ini, QString()));
        units::setCurrent(units::Temperature, units::Celsius); // the report keeps its own units
        units::setCurrent(units::Inclination, units::Degrees);
        ASSERT_TRUE(rows.ok());
        ASSERT_EQ(rows.count(), c.readings + 3);
        ASSERT_EQ(rows.columns(), 3);
        for (int r = 0; r < rows.count(); ++r)
            for (int col = 0; col < rows.columns() + 2; ++col) {
                QByteArray bytes("|");
                rows.appendCell(bytes, r, col);
                ASSERT_EQ(bytes, "|" + rows.cell(r, col).toUtf8()) << "row " << r << " column " << col;
            }
        // The first of the three readings the file lacks shows "...".
        EXPECT_EQ(rows.cell(c.readings, 2), "...");
    }
}

} // namespace

#include "reports/exportcells.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using reports::tableNumber;

TEST(TableNumberTest, ReadsTheTablesDecimalCommaNumbersOnly)
{
    struct Case { const char *text; bool number; double value; int decimals; };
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

} // namespace

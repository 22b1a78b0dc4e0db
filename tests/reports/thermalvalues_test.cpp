#include "base/lang.h"
#include "measure/readingsfile.h"
#include "processfixture.h"
#include "reports/thermalvalues.h"

#include <gtest/gtest.h>

using reports::kNoValue;

TEST(ThermalValues, FieldsToResults)
{
    struct Case
    {
        const char *q, *dT, *h;
        QString lambda, r, r0;
        bool thicknessImpossible;
    };
    const QString x = kNoValue;
    const Case cases[] = {
        {"104,5", "16,0", "30,0", "0,196", "0,153", "0,322", false}, // the opening values
        {"104.5", "16,0", "30.0", "0,196", "0,153", "0,322", false}, // a point reads as the comma
        {"1.0.5", "16,0", "30,0", x, x, x, false},                   // only the first point is a comma
        {"", "16,0", "30,0", x, x, x, false},
        {"104,5", "0", "30,0", x, x, x, false}, // R alone would be 0
        {"0", "16,0", "30,0", x, x, x, false},
        {"104,5", "-16,0", "30,0", "-0,196", "-0,153", "0,015", false}, // signed as the sensors lie
        {"-104,5", "16,0", "30,0", "-0,196", "-0,153", "0,015", false},
        {"104,5", "16,0", "0", x, "0,153", "0,322", true}, // no wall is this thin: λ alone
        {"104,5", "16,0", "-5,0", x, "0,153", "0,322", true},
        {"104,5", "16,0", "", x, "0,153", "0,322", false}, // R and R0 need no thickness
        {"104,5", "16,0", "3.0.1", x, "0,153", "0,322", false},
        {"nan", "16,0", "30,0", x, x, x, false},
        {"104,5", "inf", "30,0", x, x, x, false},
        {"104,5", "16,0", "infinity", x, "0,153", "0,322", false}, // no number: λ alone
        {"1e400", "16,0", "30,0", x, x, x, false},
        {"3,4E38", "1E-300", "3,4E38", x, x, x, false}, // λ overflows
        {"1E-300", "3E38", "30,0", x, x, x, false},     // R overflows
        // Halves round away from zero, and a result that rounds to zero has no sign.
        {"1", "0,0005", "1", "2,000", "0,001", "0,169", false},
        {"1", "-0,0005", "1", "-2,000", "-0,001", "0,168", false},
        {"1", "-0,0004", "1", "-2,500", "0,000", "0,168", false},
    };
    for (const Case &c : cases) {
        const reports::ThermalValues v = reports::thermalValues(QString::fromUtf8(c.q), QString::fromUtf8(c.dT), QString::fromUtf8(c.h));
        const std::string what = std::string(c.q) + " / " + c.dT + " / " + c.h;
        EXPECT_EQ(v.lambda, c.lambda) << what;
        EXPECT_EQ(v.r, c.r) << what;
        EXPECT_EQ(v.r0, c.r0) << what;
        EXPECT_EQ(v.thicknessImpossible, c.thicknessImpossible) << what;
    }
}

TEST(ThermalValues, CopyTextInBothLanguages)
{
    const reports::ThermalValues v = reports::thermalValues("104.5", "16,0", "30,0");
    lang::set(lang::English);
    EXPECT_EQ(reports::thermalCopyText("104.5", "16,0", " 30,0", v).toUtf8(),
              QByteArray("q, W/m\xC2\xB2\t\xCE\x94T, K\th, mm\t\xCE\xBB, W/(m\xC2\xB7K)\tR, (m\xC2\xB2\xC2\xB7K)/W\t"
                         "R\xE2\x82\x80, (m\xC2\xB2\xC2\xB7K)/W\r\n"
                         "104,5\t16,0\t30,0\t0,196\t0,153\t0,322\r\n"));
    lang::set(lang::Russian);
    const QString ru = reports::thermalCopyText("1.0.5", "16,0", "30,0", reports::thermalValues("1.0.5", "16,0", "30,0"));
    EXPECT_EQ(ru, QString::fromUtf8("q, Вт/м²\tΔT, K\th, мм\tλ, Вт/(м·K)\tR, (м²·K)/Вт\tR₀, (м²·K)/Вт\r\n"
                                    "1,0.5\t16,0\t30,0\t*******\t*******\t*******\r\n"));
    lang::set(lang::English);
}

TEST(ThermalValues, AveragesLeaveOutRowsWithAnErrorReading)
{
    ProcessFixture fx;
    // Channels: heat flow, inner temperature, humidity, outer temperature.
    const uint32_t err = 0xFFFFFFFFu;
    const auto f = ProcessFixture::f;
    fx.writeBin("p", {f(10), f(20), f(50), f(5),  //
                      err, f(21), f(50), f(6),    // no heat flow
                      f(14), f(22), err, f(2),    // an error in another column does not count
                      f(12), err, f(50), f(0),    // no inner temperature
                      f(20), f(25), f(50), f(5)});
    measure::ReadingsFile file;
    ASSERT_TRUE(file.open(fx.dir.file("Data/p.bin"), 4));
    const reports::AverageColumns columns{0, 1, 3};

    struct Case
    {
        qint64 first, count;
        const char *q, *dT;
        qint64 rows;
    };
    const Case cases[] = {
        {0, 5, "14,667", "18,333", 3},
        {1, 3, "14,000", "20,000", 1},
        {3, 10, "20,000", "20,000", 1}, // rows past the end of the file are not there
        {1, 1, "0,000", "0,000", 0},
    };
    for (const Case &c : cases) {
        const reports::TableAverages a = reports::tableAverages(file, columns, c.first, c.count);
        EXPECT_EQ(a.rows, c.rows) << c.first << "+" << c.count;
        EXPECT_EQ(reports::averageText(a.q), c.q) << c.first << "+" << c.count;
        EXPECT_EQ(reports::averageText(a.dT), c.dT) << c.first << "+" << c.count;
    }
    // Inner and outer the other way round turn the sign of the difference.
    EXPECT_EQ(reports::averageText(reports::tableAverages(file, {0, 3, 1}, 0, 5).dT), "-18,333");
}

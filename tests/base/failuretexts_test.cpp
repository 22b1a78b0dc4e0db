#include "base/failuretexts.h"

#include "sourcelines.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

// The texts users have always seen, one handler of each way of writing them and the one
// whose window name is cut short.
TEST(FailureTexts, EveryStyleGivesTheTextUsersKnow)
{
    struct Case
    {
        failures::Handler handler;
        const char *text;
    };
    const Case cases[] = {
        {"Form1::AGraphExecute", "Exception in Form1::AGraphExecute()"},
        {"CheckAlarmBounds1Point", "Exception in CheckAlarmBounds1Point()"},
        {"LinkProc::BitmapFileWrite", "Exception in LinkProc::BitmapFileWrite()"},
        {"frmGraph::FormCreate", "Исключение в frmGraph::FormCreate"},
        {"frmScreenshot::GenerateFileName", "Исключение в frmScreenshot::GenerateFileName()"},
        {"Screenshot::BtnSaveClick", "exception in Screenshot::BtnSaveClick"},
        {"Screenshot::RepaintTFTScreenShot", "exception in Screenshot::RepaintTFTScreenShot()"},
        {"frmGraphUnivers::SetOptimalRightMarginToBottomAxis",
         "Исключение в rmGraphUnivers::SetOptimalRightMarginToBottomAxis"},
        {"frmGraphUnivers::SetOptimalLeftMarginToBottomAxis",
         "Исключение в frmGraphUnivers::SetOptimalLeftMarginToBottomAxis"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(failureText(c.handler), QString::fromUtf8(c.text));
}

// A text written into a source file again would drift from the table unseen.
TEST(FailureTexts, NoSourceFileSpellsAFailureTextOfItsOwn)
{
    const QRegularExpression spelled(QStringLiteral("\"(Exception in|exception in|Исключение в) "));
    QStringList found;
    const int files = forEachSourceLine(
        [](const QString &rel) { return rel.startsWith(QLatin1String("base/failuretexts.")); },
        [&](const QString &rel, int line, const QString &text) {
            const qsizetype at = text.indexOf(spelled);
            const qsizetype comment = text.indexOf(QLatin1String("//"));
            if (at >= 0 && (comment < 0 || at < comment))
                found << rel + QLatin1Char(':') + QString::number(line);
        });
    EXPECT_GT(files, 100); // the tree was found
    EXPECT_TRUE(found.isEmpty()) << found.join(QLatin1Char(' ')).toStdString();
}

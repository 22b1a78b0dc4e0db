/*
 * Runs every Google Test test inside a QCoreApplication, first filling ZARVO_BIN and ZARVO_SOURCE
 * from build-time folders when unset.
 */
#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("ZARVO_BIN"))
        qputenv("ZARVO_BIN", ZARVO_BIN_DIR);
    if (qEnvironmentVariableIsEmpty("ZARVO_SOURCE"))
        qputenv("ZARVO_SOURCE", ZARVO_SOURCE_DIR);
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

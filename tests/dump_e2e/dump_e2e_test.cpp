// Memory dumps against the simulator: the files equal what the registrar serves byte for
// byte, Dump.ini describes them, a failure keeps the previous dump, and a dump and a download
// never overlap.
#include "harness.h"
#include "station/memorydump.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTimer>
#include <gtest/gtest.h>

using station::MemoryDump;
using station::examineDump;

namespace {

QByteArray sha256(const QByteArray &b) { return QCryptographicHash::hash(b, QCryptographicHash::Sha256).toHex(); }

class Dump : public ::testing::Test
{
protected:
    // Opens the bench on a simulator scenario, then builds the dump over the link's process and
    // state, the bench UI and the test folder. It returns false when the scenario does not open,
    // so each test asserts on it before using dump.
    bool start(const char *scenario)
    {
        if (!b.open(scenario))
            return false;
        dump = std::make_unique<MemoryDump>(b.link->proc(), b.link->state(), b.ui, b.t.path());
        return true;
    }
    // What the registrar serves, as the simulator writes it.
    QByteArray memory(const char *file)
    {
        // The simulator writes its memory into this folder, so the folder has to exist before the
        // command is sent.
        QDir().mkpath(b.t.file("truth"));
        // Any reply not starting with "ok" yields an empty array, so the size assertions that
        // follow fail instead of comparing against stale files.
        if (!b.sim.command("memory " + b.t.file("truth")).startsWith("ok"))
            return {};
        return b.t.read(QString("truth/") + file);
    }
    // Only the dump's own names are listed, sorted, so a leftover part file or an older EEPROM.bin
    // shows up as a difference in the expected list.
    QStringList dumpFiles() const { return QDir(b.t.path()).entryList({"Flash*", "EEPROM*", "Dump*"}, QDir::Files, QDir::Name); }

    Bench b;
    std::unique_ptr<MemoryDump> dump;
};

TEST_F(Dump, LcdFailureKeepsThePreviousDumpAndADownloadAskedMeanwhileRunsAfterIt)
{
    // The whole LCD dump compared with the registrar's memory is zarvo-cli's dump test.
    ASSERT_TRUE(start("basic-lcd.json"));
    // A previous dump is seeded here so the test can show that a failed read leaves both files
    // exactly as they were.
    b.t.write("Flash.bin", "last week's dump");
    b.t.write("Dump.ini", "[Dump]\r\nFamily=LCD\r\n[Flash.bin]\r\nSize=16\r\n");
    // The corrupted page is what the final message reports as "interrupted at page 20 (checksum
    // error)".
    EXPECT_TRUE(b.sim.command("fault page 20 corrupt").startsWith("ok"));
    int deferred = 0;
    // Deferred starts are counted instead of run, so the test can tell when the download asked
    // during the dump actually begins.
    b.downloader->setDeferredStart([&] { ++deferred; });
    // The download is requested from inside the dump's own status message, that is, while the dump
    // still holds the link.
    b.ui.onGeneral = [&](const QString &text) {
        if (text == "Reading of Flash-memory from the device")
            b.downloader->run(); // the minute's download, while the dump holds the link
    };
    // The dump must end exactly once, so the count is taken before the run and compared with one
    // more after it.
    const int ends = b.ui.ends;
    EXPECT_EQ(dump->run(), MemoryDump::Outcome::Failed);
    // Cleared so that later status messages cannot request another download.
    b.ui.onGeneral = nullptr;
    EXPECT_TRUE(b.ui.general.contains("The device is busy reading data"));
    EXPECT_EQ(b.t.read("Flash.bin"), "last week's dump");
    EXPECT_EQ(b.t.read("Dump.ini"), "[Dump]\r\nFamily=LCD\r\n[Flash.bin]\r\nSize=16\r\n");
    EXPECT_EQ(dumpFiles(), (QStringList{"Dump.ini", "Flash.bin"})) << "no part file left";
    EXPECT_EQ(b.ui.ends, ends + 1);
    EXPECT_EQ(b.ui.lamp(), devlink::Lamp::ButtonFace);
    ASSERT_FALSE(b.ui.general.isEmpty());
    EXPECT_EQ(b.ui.general.last(), "Reading of Flash-memory from the device interrupted at page 20 (checksum error)");
    EXPECT_EQ(b.ui.progressMax, 4096);
    EXPECT_EQ(b.ui.progressValues, (std::vector<int>{0, 16}));
    EXPECT_FALSE(b.link->state().busy());
    // Right after run() returns the deferred start has not fired yet; the wait below gives the
    // event loop up to 1000 ms to run it once.
    EXPECT_EQ(deferred, 0) << "not inside the dump's handler";
    EXPECT_TRUE(waitUntil([&] { return deferred == 1; }, 1000)) << "once the dump ended";
}

TEST_F(Dump, TftDumpWritesFlashAndEepromAndAnEepromFailureKeepsOnlyTheNewFlash)
{
    ASSERT_TRUE(start("basic-tft.json"));
    EXPECT_EQ(dump->run(), MemoryDump::Outcome::Complete);
    const QByteArray flash = memory("Flash.bin"), eeprom = memory("EEPROM.bin");
    ASSERT_EQ(flash.size(), 8388608);
    ASSERT_EQ(eeprom.size(), 131072);
    EXPECT_TRUE(b.t.read("Flash.bin") == flash);
    EXPECT_TRUE(b.t.read("EEPROM.bin") == eeprom);
    EXPECT_TRUE(b.ui.general.contains("Reading of EEPROM-memory from the device"));
    EXPECT_EQ(b.ui.progressMax, 32);
    for (int v : b.ui.progressValues)
        EXPECT_EQ(v % 8, 0) << v;
    const IniFile done(b.t.file("Dump.ini"));
    EXPECT_EQ(done.readString("Flash.bin", "SHA256").toLatin1(), sha256(flash));
    EXPECT_EQ(done.readString("EEPROM.bin", "SHA256").toLatin1(), sha256(eeprom));
    EXPECT_EQ(done.readString("Dump", "DeviceId"), QString::fromUtf8("TFT№01234"));
    EXPECT_TRUE(examineDump(b.t.path()).ok());

    // The EEPROM fault makes the second run stop after the flash part. Flash.bin is overwritten
    // with "older" to prove the new flash replaces it.
    EXPECT_TRUE(b.sim.command("fault sector 2050 corrupt").startsWith("ok"));
    b.t.write("Flash.bin", "older");
    EXPECT_EQ(dump->run(), MemoryDump::Outcome::FlashOnly);
    EXPECT_TRUE(b.t.read("Flash.bin") == flash) << "the completed flash part stays";
    EXPECT_EQ(dumpFiles(), (QStringList{"Dump.ini", "Flash.bin"})) << "no older EEPROM.bin beside it, no part file";
    EXPECT_EQ(b.ui.general.last(), "Reading of EEPROM-memory from the device interrupted at sector 2050 (checksum error)");
    const IniFile info(b.t.file("Dump.ini"));
    EXPECT_EQ(info.readString("Dump", "Family"), "TFT");
    // With no EEPROM section described, examineDump still accepts the folder.
    EXPECT_FALSE(info.sectionExists("EEPROM.bin"));
    EXPECT_TRUE(examineDump(b.t.path()).ok());
}

TEST_F(Dump, RefusedDuringADownloadAndWithoutARegistrarOfItsFamily)
{
    ASSERT_TRUE(start("basic-lcd.json"));
    MemoryDump::Outcome during = MemoryDump::Outcome::Complete;
    bool tried = false;
    // The dump is attempted once, from the download's first progress report; tried keeps later
    // reports from repeating it.
    b.ui.onProgress = [&] {
        if (!tried) {
            tried = true;
            during = dump->run();
        }
    };
    b.download();
    b.ui.onProgress = nullptr;
    ASSERT_TRUE(tried);
    EXPECT_EQ(during, MemoryDump::Outcome::Refused);
    EXPECT_EQ(dump->reason(), "The device is busy reading data");
    // An empty result means the downloaded data matches the registrar's.
    EXPECT_EQ(b.compareWithRegistrar(), "") << "the download went on";
    EXPECT_TRUE(dumpFiles().isEmpty());

    // Calling the TFT flash read on the LCD bench is refused and writes no file.
    EXPECT_EQ(dump->FullDataFlashReadTFT(), MemoryDump::Outcome::Refused);
    EXPECT_EQ(b.ui.general.last(), "Reading of Flash-memory from the device. The selected COM-port does not exist");
    EXPECT_TRUE(dumpFiles().isEmpty());
}

} // namespace

// Folders the programs find or make: the help book beside the executable, and a folder made
// with the user's say when the system refuses.
#include "base/lang.h"
#include "base/paths.h"
#include "base/prompter.h"
#include "scriptedprompter.h"
#include "tempdir.h"

#include <QFileInfo>
#include <gtest/gtest.h>

TEST(HelpIndex, BuildTreeFirstThenInstalledPrefixElseNone)
{
    const struct
    {
        const char *bin;           // the program's folder, relative to the root
        QList<const char *> files; // help pages present, relative to the root
        const char *found;         // relative to the root; empty for none
    } cases[] = {
        {"build/bin", {"build/bin/docs/index.html"}, "build/bin/docs/index.html"},
        {"opt/zarvo/bin", {"opt/zarvo/share/zarvo/help/index.html"}, "opt/zarvo/share/zarvo/help/index.html"},
        {"usr/bin", {"usr/bin/docs/index.html", "usr/share/zarvo/help/index.html"}, "usr/bin/docs/index.html"},
        {"usr/bin", {"usr/share/doc/zarvo/index.html", "usr/bin/index.html", "share/zarvo/help/index.html"}, ""},
    };
    for (const auto &c : cases) {
        TempFolder root;
        for (const char *f : c.files)
            root.write(f, "<html></html>");
        const QString expected = *c.found ? root.file(c.found) : QString();
        EXPECT_EQ(paths::helpIndex(root.file(c.bin)), expected) << c.found;
    }
}

TEST(CreateFolderAsking, MakesParentsOrAsksRetryCancelUntilCancel)
{
    lang::set(lang::English);
    TempFolder t;
    ScriptedPrompter prompter;
    EXPECT_TRUE(createFolderAsking(t.file("a/b/Zarvo")));
    EXPECT_TRUE(QFileInfo(t.file("a/b/Zarvo")).isDir());
    EXPECT_TRUE(prompter.asked.empty());

    // Below a plain file no folder can be made, not even by root.
    t.write("plain", "x");
    prompter.answers = {Prompter::Retry, Prompter::Cancel};
    EXPECT_FALSE(createFolderAsking(t.file("plain/Zarvo")));
    ASSERT_EQ(prompter.asked.size(), 2u);
    EXPECT_EQ(prompter.asked[0].text, "Can't create folder " + t.file("plain/Zarvo"));
    EXPECT_EQ(prompter.asked[0].buttons, Prompter::Retry | Prompter::Cancel);
    EXPECT_EQ(prompter.asked[0].defaultButton, Prompter::Cancel);
}

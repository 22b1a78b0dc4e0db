// Every line of the program's sources (*.cpp and *.h under src/), for tests that hold a rule
// over the whole tree.
#pragma once

#include <QDirIterator>
#include <QFile>
#include <QTextStream>
#include <functional>

#include <gtest/gtest.h>

// The source tree's src/ folder.
inline QString sourceRoot() { return qEnvironmentVariable("ZARVO_SOURCE") + QStringLiteral("/src"); }

// Calls visit(path under src/, line number from 1, text) for each line of each file that skip
// does not exclude; returns how many files were read. A file that cannot be read fails the test.
inline int forEachSourceLine(const std::function<bool(const QString &)> &skip,
                             const std::function<void(const QString &, int, const QString &)> &visit)
{
    const QString root = sourceRoot();
    int files = 0;
    QDirIterator it(root, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = path.mid(root.size() + 1);
        if (skip(rel))
            continue;
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) {
            ADD_FAILURE() << "cannot read " << path.toStdString();
            continue;
        }
        ++files;
        QTextStream in(&f);
        for (int line = 1; !in.atEnd(); ++line)
            visit(rel, line, in.readLine());
    }
    return files;
}

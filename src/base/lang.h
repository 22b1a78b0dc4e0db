// The one language index of the program: 0 Russian, 1 English. Every user-visible text is
// a pair chosen by it. Read from any thread; changed only on the UI thread.
#pragma once
#include <QString>

namespace lang {
enum Index { Russian = 0, English = 1 };
Index current();
void set(Index index);
} // namespace lang

inline QString tr2(const char *ru, const char *en)
{
    return QString::fromUtf8(lang::current() == lang::English ? en : ru);
}

// A text pair held in a table.
struct TextPair
{
    const char *ru;
    const char *en;
    QString text() const { return tr2(ru, en); }
};

// Application title: the caption of the main window and of every message box.
inline QString appTitle() { return tr2("Зарво-3.2", "Zarvo-3.2"); }

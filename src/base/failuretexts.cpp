/*
 * Finds the handler's entry through an index that was checked at compile time. An exact text is
 * used as it is; otherwise the style puts the Latin-1 name into one of five fixed phrasings.
 */
#include "failuretexts.h"

QString failureText(failures::Handler handler)
{
    using failures::Style;
    const failures::Entry &e = failures::kTable[handler.index()];
    if (!e.exact.empty())
        return QString::fromUtf8(e.exact.data(), qsizetype(e.exact.size()));
    const QString name = QString::fromLatin1(e.handler.data(), qsizetype(e.handler.size()));
    switch (e.style) {
    case Style::Call: return QStringLiteral("Exception in ") + name + QStringLiteral("()");
    case Style::Ru: return QStringLiteral("Исключение в ") + name;
    case Style::RuCall: return QStringLiteral("Исключение в ") + name + QStringLiteral("()");
    case Style::Lower: return QStringLiteral("exception in ") + name;
    case Style::LowerCall: return QStringLiteral("exception in ") + name + QStringLiteral("()");
    }
    // Reached only by a style value outside the five cases, which gets the bare name.
    return name;
}

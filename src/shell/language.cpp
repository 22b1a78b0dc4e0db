/*
 * Supplies the shell's language pieces: a small dialog that records a first choice of language,
 * flag icons for the menu drawn in code, and Qt's own Russian texts. The dialog closes on the
 * first click of either button and leaves 0 for Russian or 1 for English in m_choice. useQtTexts
 * keeps at most one installed translator, owned by a file-scope pointer, and replaces it on each
 * call.
 */
#include "language.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QPainter>
#include <QPainterPath>
#include <QRadioButton>
#include <QScreen>
#include <QTranslator>
#include <QVBoxLayout>

#include <memory>

TfrmLanguage::TfrmLanguage(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setWindowTitle(QString::fromUtf8("Язык (Language)"));
    auto *layout = new QVBoxLayout(this);
    auto *ru = new QRadioButton(QString::fromUtf8("Русский"), this);
    auto *en = new QRadioButton(QStringLiteral("English"), this);
    ru->setObjectName("rbRussian");
    en->setObjectName("rbEnglish");
    layout->addWidget(ru);
    layout->addWidget(en);
    // m_choice is set before accept, so it is final once exec returns.
    connect(ru, &QRadioButton::clicked, this, [this] { m_choice = 0; accept(); });
    connect(en, &QRadioButton::clicked, this, [this] { m_choice = 1; accept(); });
    setFixedSize(220, 90);
    if (const QScreen *s = QGuiApplication::primaryScreen())
        move(s->geometry().center() - rect().center());
}

namespace {

// Drawn at twice the menu's icon size, so it stays sharp on a scaled screen.
constexpr int kFlagWidth = 48;
constexpr int kFlagHeight = 32;

QPixmap russianFlag()
{
    QPixmap pm(kFlagWidth, kFlagHeight);
    QPainter p(&pm);
    // Integer thirds of 32 give stripes of 10, 10 and 12 rows; the last stripe takes the
    // remainder, so no row is left unpainted.
    const int h = kFlagHeight / 3;
    p.fillRect(0, 0, kFlagWidth, h, QColor(0xFFFFFFu));
    p.fillRect(0, h, kFlagWidth, h, QColor(0x0039A6u));
    p.fillRect(0, 2 * h, kFlagWidth, kFlagHeight - 2 * h, QColor(0xD52B1Eu));
    p.setPen(QColor(0x9A9A9Au)); // the white stripe must not melt into a light menu
    p.drawRect(0, 0, kFlagWidth - 1, kFlagHeight - 1);
    return pm;
}

QPixmap unionFlag()
{
    const QColor blue(0x012169u), red(0xC8102Eu), white(0xFFFFFFu);
    QPixmap pm(kFlagWidth, kFlagHeight);
    pm.fill(blue);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QLineF diagonals[] = {{0, 0, kFlagWidth, kFlagHeight}, {0, kFlagHeight, kFlagWidth, 0}};
    const double h = kFlagHeight;
    // Each diagonal is drawn in white and then in a narrower red on top, 6.4 and about 2.1 pixels
    // wide at a height of 32.
    for (const auto &[colour, width] : {std::pair{white, h / 5}, std::pair{red, h / 15}}) {
        p.setPen(QPen(colour, width));
        for (const QLineF &d : diagonals)
            p.drawLine(d);
    }
    // The cross is filled without antialiasing so that its edges stay on whole pixels; at a height
    // of 32 the half widths are 5 for white and 3 for red.
    p.setRenderHint(QPainter::Antialiasing, false);
    const int cx = kFlagWidth / 2, cy = kFlagHeight / 2;
    for (const auto &[colour, half] : {std::pair{white, kFlagHeight / 6}, std::pair{red, kFlagHeight / 10}}) {
        p.fillRect(cx - half, 0, 2 * half, kFlagHeight, colour);
        p.fillRect(0, cy - half, kFlagWidth, 2 * half, colour);
    }
    return pm;
}

std::unique_ptr<QTranslator> s_qtTexts;

} // namespace

QIcon languageFlag(lang::Index language)
{
    return QIcon(language == lang::English ? unionFlag() : russianFlag());
}

void useQtTexts(lang::Index language)
{
    // The previous translator is removed first, so switching to English leaves Qt's own texts
    // untranslated.
    if (s_qtTexts) {
        QCoreApplication::removeTranslator(s_qtTexts.get());
        s_qtTexts.reset();
    }
    if (language != lang::Russian)
        return;
    auto translator = std::make_unique<QTranslator>();
    // If the file does not load, no translator stays installed and Qt's texts stay untranslated.
    if (!translator->load(QStringLiteral("qtbase_ru"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return;
    QCoreApplication::installTranslator(translator.get());
    s_qtTexts = std::move(translator);
}

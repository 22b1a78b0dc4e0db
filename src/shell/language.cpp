#include "language.h"

#include <QGuiApplication>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>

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
    connect(ru, &QRadioButton::clicked, this, [this] { m_choice = 0; accept(); });
    connect(en, &QRadioButton::clicked, this, [this] { m_choice = 1; accept(); });
    setFixedSize(220, 90);
    if (const QScreen *s = QGuiApplication::primaryScreen())
        move(s->geometry().center() - rect().center());
}

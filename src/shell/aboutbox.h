#pragma once
#include <QDialog>

// The About box: product name, version and build date in the current language.
class TAboutBox : public QDialog
{
    Q_OBJECT
public:
    explicit TAboutBox(QWidget *parent = nullptr);
    static QString versionText(); // "Version 3.2.0, 13 Dec 2026" / "Версия 3.2.0 от 13 декабря 2026"
};

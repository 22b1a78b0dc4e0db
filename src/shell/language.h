// The first-start language chooser: two radio buttons, no caption buttons, centred.
#pragma once
#include <QDialog>

class TfrmLanguage : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmLanguage(QWidget *parent = nullptr);
    int choice() const { return m_choice; } // 0 Russian, 1 English, -1 none

private:
    int m_choice = -1;
};

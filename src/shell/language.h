// The language chooser of the first start, the flags of the language submenu and Qt's own
// texts in the chosen language.
#pragma once
#include "base/lang.h"

#include <QDialog>
#include <QIcon>

// Two radio buttons, no caption buttons, centred on the screen.
class TfrmLanguage : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmLanguage(QWidget *parent = nullptr);
    int choice() const { return m_choice; } // 0 Russian, 1 English, -1 none

private:
    int m_choice = -1;
};

// The language's flag as a small icon drawn in code: the white, blue and red tricolour, or a
// simplified Union flag.
QIcon languageFlag(lang::Index language);

// Qt's own texts (the standard buttons of message boxes, file and print dialogs) in the
// language: Russian installs Qt's Russian translation when the system has it, English
// removes it. Without the file they stay English, silently.
void useQtTexts(lang::Index language);

// The windowed program's answers to Prompter: message boxes and file dialogs with the
// application title as caption, owned by the window the user works in.
#pragma once
#include "base/prompter.h"

#include <QList>
#include <QPointer>

class QMessageBox;
class QWidget;

class WidgetPrompter : public Prompter
{
public:
    explicit WidgetPrompter(QWidget *parent = nullptr) : m_parent(parent) {}
    void setParent(QWidget *parent) { m_parent = parent; }
    Button ask(Icon icon, const QString &text, int buttons, Button defaultButton) override;
    void message(const QString &text) override;
    // A box that is not modal and deletes itself when closed.
    void notice(const QString &text) override;
    QString openFileName(const QString &title, const QString &filter, const QString &preset) override;
    QString saveFileName(const QString &title, const QString &filter, const QString &preset) override;
    int chooseLanguage() override;
    std::optional<unsigned> chooseColor(unsigned initial) override;

    // "Name|*.ext|Name|*.*" as Qt's "Name (*.ext);;Name (*.*)".
    static QString qtFilter(const QString &filter);

    // What a box or dialog opened now belongs to: the active modal box or window, else the
    // window given (the main window).
    QWidget *owner() const;

private:
    QWidget *m_parent;
    QList<QPointer<QMessageBox>> m_notices; // open ones; closed ones read as null
};

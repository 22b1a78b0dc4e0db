// The main window's status bar: five panels (general message, link status, port name, link
// lamp, empty), the flat button over panel 0 that toggles the history window, and the
// download's progress bar and cancel button over panel 1; the bounds check's progress bar and
// cancel button at the right end of panel 0.
#pragma once

#include <QColor>
#include <QWidget>

class QPushButton;
class QProgressBar;

class StatusBar : public QWidget
{
    Q_OBJECT
public:
    explicit StatusBar(QWidget *parent = nullptr);

    void setGeneralText(const QString &text); // panel 0
    void setLinkText(const QString &text);    // panel 1
    void setPortText(const QString &text);    // panel 2, centred
    // Panel 3; an invalid colour is the idle lamp, drawn in the button colour of the look
    // current when it is drawn.
    void setLamp(const QColor &color);
    QString generalText() const { return m_texts[0]; }
    QString linkText() const { return m_texts[1]; }
    QString portText() const { return m_texts[2]; }
    QColor lamp() const { return m_lamp.isValid() ? m_lamp : palette().color(QPalette::Button); }

    void showProgress(bool visible);
    // The whole-process bounds check's own progress and Cancel, at the right end of panel 0.
    void showCheckProgress(bool visible);
    void setCheckProgress(int percent);
    QPushButton *checkCancelButton() const { return m_checkCancel; }
    QProgressBar *checkProgressBar() const { return m_checkProgress; }
    void setProgress(int value, int maximum);
    void setStatusButtonVisible(bool visible);
    QPushButton *statusButton() const { return m_sbStatus; }
    QPushButton *cancelButton() const { return m_cancel; }
    QProgressBar *progressBar() const { return m_progress; }
    int panelWidth(int index) const { return m_widths[index]; }

    void relayout(); // the layout rules of the status bar, on every resize of the window

Q_SIGNALS:
    void historyToggleRequested();
    void portMenuRequested(const QPoint &globalPos);
    void cancelRequested();
    void checkCancelRequested();

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    bool overPortPanel(const QPoint &pos) const;

    QString m_texts[3];
    QColor m_lamp;
    int m_widths[5] = {};
    QPushButton *m_sbStatus;
    QProgressBar *m_progress;
    QPushButton *m_cancel;
    QProgressBar *m_checkProgress;
    QPushButton *m_checkCancel;
};

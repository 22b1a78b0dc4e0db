// The point style chooser: nine rows of a sample and a label, top to bottom in style order;
// a click on either picks that style. Modal, fixed border, centred on the desktop.
// choose() returns 10 + the style index for a pick, −1 for the Cancel button and kClosed for
// the close box; every result below 10 means no style was chosen. UI thread only.
#pragma once

#include <QDialog>

namespace charts {
class PointStyleSample;
}
class QLabel;
class QPushButton;

class TfrmPointStyleChoice : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kPicked = 10;
    static constexpr int kCancelled = -1;
    static constexpr int kClosed = 2;
    // Shows a chooser modally and returns its result.
    static int choose(QWidget *parent);

    explicit TfrmPointStyleChoice(QWidget *parent = nullptr);
    charts::PointStyleSample *sample(int style) const { return m_samples[style]; }
    QLabel *label(int style) const { return m_labels[style]; }
    QPushButton *cancelButton() const { return m_cancel; }

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormCreate();
    void setTexts();

    charts::PointStyleSample *m_samples[9] = {};
    QLabel *m_labels[9] = {};
    QPushButton *m_cancel = nullptr;
};

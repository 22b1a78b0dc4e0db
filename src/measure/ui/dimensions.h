// The units window: one radio button per unit of the four unit groups. A click stores the unit
// at once and asks every window that shows values to redraw. One instance, not modal, deleted
// when closed. UI thread only.
#pragma once

#include <QWidget>
#include <vector>

class QRadioButton;

class TfrmDimensions : public QWidget
{
    Q_OBJECT
public:
    static void open(QWidget *mainWindow);
    static TfrmDimensions *instance(); // the open window, or nullptr

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    explicit TfrmDimensions(QWidget *mainWindow);
    void FormCreate();
    void buildLayout();
    void pick(int group, int unit);

    struct Choice
    {
        int group;
        int unit;
        QRadioButton *button;
    };
    std::vector<Choice> m_choices;
};

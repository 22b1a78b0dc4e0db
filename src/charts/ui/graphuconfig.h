// The set configuration window: the title of a graph set and, for every column of the
// process (at most 256), whether it is plotted, on which axis, in which colour, with which
// point style and under which title. One borderless row per column; the rows scroll when
// they do not fit in 500 pixels. Enter closes it with OK, the button and the close box with
// Yes, Escape with Cancel; the caller stores the set from rows() unless Cancel. Modal, shown
// through charts::runModal. UI thread only.
#pragma once

#include "charts/grset.h"

#include <QDialog>
#include <vector>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;
namespace charts {
class PointStyleSample;
}

class TfrmGraphUConfig : public QDialog
{
    Q_OBJECT
public:
    enum Outcome { Ok = 1, Cancel = 2, Yes = 6 };

    TfrmGraphUConfig(int setNumber, const charts::GraphSetFile &set, const std::vector<archive::Channel> &channels,
                     const std::vector<charts::Rgb> &backgrounds, QWidget *parent = nullptr);

    Outcome outcome() const { return Outcome(result()); }
    QString title() const;
    std::vector<charts::SetRow> rows() const;
    int clientHeight() const;

    // Read by tests.
    struct Row
    {
        QWidget *panel;
        QCheckBox *include;
        QRadioButton *left, *right;
        QWidget *swatch;
        charts::PointStyleSample *sample;
        QLineEdit *name;
    };
    const Row &row(int c) const { return m_rows[size_t(c)]; }
    int rowCount() const { return int(m_rows.size()); }
    QLineEdit *header() const { return EditHeader1; }
    QPushButton *closeButton() const { return btnClose; }
    QScrollArea *scrollArea() const { return m_scroll; }
    charts::Rgb swatchColor(int c) const { return m_colors[size_t(c)]; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setTexts(int setNumber, const QString &title);
    void buildRows(const charts::GraphSetFile &set, const std::vector<archive::Channel> &channels,
                   const std::vector<charts::Rgb> &backgrounds);
    void chooseColor(int c);
    void Chart1Click(int c);

    QLineEdit *EditHeader1 = nullptr;
    QPushButton *btnClose = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_content = nullptr;
    QList<QWidget *> m_headings;
    std::vector<Row> m_rows;
    std::vector<charts::Rgb> m_colors;
};

// The sensor names window: the 33 adapters on the left, the names of the selected adapter's
// eight sensors on the right, and the minimum column width of the data table. Names are stored
// when another adapter is chosen and on closing; the width is stored at every change.
// One instance, not modal, deleted when closed. UI thread only.
#pragma once

#include "adapterpage.h"

#include <array>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QScrollBar;

class TfrmAliasEdit : public AdapterPageWindow
{
    Q_OBJECT
public:
    static void open(QWidget *mainWindow);
    static TfrmAliasEdit *instance(); // the open window, or nullptr

    static constexpr int kDesignedWidth = 345;
    static constexpr int kMaxWidth = 450;
    static constexpr int kHeight = 390;

protected:
    void readPage() override { AliasRead(); }
    void writePage() override { AliasWrite(); }
    void storeWindow(IniFile &main) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    explicit TfrmAliasEdit(QWidget *mainWindow);
    void FormCreate();
    void AliasRead();
    void AliasWrite();
    void ScrollBarColWidthChange(int value);

    QListWidget *m_list = nullptr;
    std::array<QLabel *, 8> m_labels{};
    std::array<QLineEdit *, 8> m_names{};
    QLabel *m_widthLabel = nullptr;
    QScrollBar *m_width = nullptr;
    QLabel *m_widthNumber = nullptr;
    QPushButton *m_close = nullptr;
};

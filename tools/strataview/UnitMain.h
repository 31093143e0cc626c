// The main window of Strataview: the dump of a GDS-II file, 60 lines at a
// time, beside a scroll bar that runs from 0 to 100 per cent of the dump.
#pragma once

#include "tools/strataview/DumpScroll.h"

#include <QMainWindow>

class QPushButton;
class QScrollBar;
class TGDSMemo;

class TFormGDSMain : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int ShownLines = 60;

    explicit TFormGDSMain(QWidget* parent = nullptr);
    ~TFormGDSMain() override;

    // Fills the memo from the dump text, from its top line on.
    void ShowTextLines();

    // Decodes the file and shows its first lines (what Open does once the
    // user picked a file).
    void OpenGDSFile(const QString& fileName);

    // One event of the scroll bar; `scrollPos` is its position, changed to
    // the position it should take.
    void PropScrollbar1Scroll(TScrollCode code, int& scrollPos);
    void FormMouseWheelDown();
    void FormMouseWheelUp();

    TGDSMemo* Memo() const { return memo_; }
    QScrollBar* Scrollbar() const { return scrollbar_; }
    QPushButton* BtnOpen() const { return btnOpen_; }
    QPushButton* BtnSave() const { return btnSave_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void BtnOpenClick();
    void BtnSaveClick();
    void ScrollBarAction(int action);
    void Wheel(TScrollCode code);
    void WheelDelta(int delta);

    QPushButton* btnOpen_;
    QPushButton* btnSave_;
    QScrollBar* scrollbar_;
    TGDSMemo* memo_;
    int wheelRest_ = 0;
};

// Shows the decoder's boxes and wait cursor over the given window.
void InstallDumpBoxes(QWidget* owner);

// Small controls that the dialogs place on their forms: the reference-point
// picker, the toggle button of the text dialogs and the busy indicator.
#pragma once

#include <QColor>
#include <QWidget>

class QTimer;

// A grid of radio buttons choosing a reference point. Buttons are numbered
// from 1 row by row (in 3 by 3: 1 top-left, 5 centre, 9 bottom-right); 0 is
// none.
class TKtOrigin : public QWidget {
    Q_OBJECT
public:
    explicit TKtOrigin(QWidget* parent = nullptr);

    int NumRows() const { return numRows_; }
    int NumCols() const { return numCols_; }
    int SelectedButton() const { return selected_; }
    // Values below 1 are ignored.
    void SetNumRows(int rows);
    void SetNumCols(int cols);
    // Selects a button without Change.
    void SetSelectedButton(int button);

    int HotColumn() const { return hotCol_; }
    int HotRow() const { return hotRow_; }
    QSize sizeHint() const override { return {61, 61}; }

signals:
    // The user changed the selection.
    void Change();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void SetHotCell(int col, int row);
    void Select(int button);

    int numRows_ = 3;
    int numCols_ = 3;
    int selected_ = 0;
    int selCol_ = -1;
    int selRow_ = -1;
    int hotCol_ = -1;
    int hotRow_ = -1;
    bool pressed_ = false;
};

// A button that toggles between up and down (bold, italic); the owner reads
// Down, the button raises no event of its own.
class TKtOnOffButton : public QWidget {
    Q_OBJECT
public:
    explicit TKtOnOffButton(const QString& caption = QString(), QWidget* parent = nullptr);

    bool Down() const { return down_; }
    void SetDown(bool down);
    bool Hot() const { return hot_; }
    QString Caption() const { return caption_; }
    void SetCaption(const QString& caption);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QString caption_;
    bool down_ = false;
    bool hot_ = false;
};

// A ring of eight blocks with one moving gap: the wait dialog's sign that
// work goes on.
class TKtProgress : public QWidget {
    Q_OBJECT
public:
    static constexpr int kGap = 4;
    static constexpr int kInterval = 120;
    static const QColor kBlockColor;

    explicit TKtProgress(QWidget* parent = nullptr);

    // Animates by its own timer, created at the first paint.
    bool Autonomous() const { return autonomous_; }
    void SetAutonomous(bool autonomous) { autonomous_ = autonomous; }

    // The gap: 0 to 7, clockwise from the top-left block.
    int CurrentBlock() const { return current_; }
    // Block k: 0 to 7 clockwise round the ring from the top-left, 8 the
    // centre.
    QRect BlockRect(int block) const;
    QTimer* Timer() const { return timer_; }

public slots:
    // Moves the gap on by one block.
    void OnTimer();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool autonomous_ = false;
    int current_ = 0;
    QTimer* timer_ = nullptr;
};

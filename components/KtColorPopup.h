// The colour swatch of the dialogs and the palette that drops down below it.
//
// Colours are 32-bit integers red + 256 * green + 65536 * blue (the top byte
// clear), as the layers and settings store them.
#pragma once

#include <QImage>
#include <QWidget>

#include <cstdint>

class QColor;

// The colour of a stored integer, and back (the top byte is dropped).
QColor KtColor(int32_t color);
int32_t KtColorValue(const QColor& color);

// A box filled with its colour; the dialog reads Color on OK. A preview
// colour (the pop-up's colour under the mouse) is shown in place of it until
// the preview ends.
class TKtColorBox : public QWidget {
    Q_OBJECT
public:
    explicit TKtColorBox(QWidget* parent = nullptr);

    int32_t Color() const { return color_; }
    void SetColor(int32_t color);
    void SetPreview(int32_t color);
    void EndPreview();
    // The colour the box shows now.
    int32_t ShownColor() const { return previewing_ ? preview_ : color_; }

signals:
    void Clicked();
    // Color was set to another value.
    void ColorChanged();
    // The box was painted (the preview included).
    void Painted();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int32_t color_ = 0;
    int32_t preview_ = 0;
    bool previewing_ = false;
};

// A borderless palette below a colour box. It never takes the activation
// from its dialog; while it is open an application event filter closes it
// on a button message outside it (any release or double click, a press of
// the right or middle button), on Escape and when the application is
// deactivated, and swallows every other key. The owner keeps it hidden
// between uses.
class TKtColorPopup : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSize = 128;

    TKtColorPopup(QWidget* owner, TKtColorBox* target);
    ~TKtColorPopup() override;

    TKtColorBox* Target() const { return target_; }
    // Binds a kept pop-up to another box.
    void SetTarget(TKtColorBox* target);
    // Shows the pop-up with its top-left corner at the bottom-left corner of
    // its box, in screen coordinates, without activating it.
    void Popup();
    // Hides the pop-up, ends the box's preview and repaints it.
    void ClosePopup();

    // The palette colour of a pixel of the pop-up (clamped to the picture).
    int32_t ColorAt(const QPoint& pos) const;
    int32_t CurrentColor() const { return current_; }
    const QImage& Palette() const { return palette_; }

    // The pop-up that is open in this process, or null.
    static TKtColorPopup* OpenPopup();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void InstallFilter();
    void RemoveFilter();

    TKtColorBox* target_ = nullptr;
    QImage palette_;
    int32_t current_ = 0;
    bool filtering_ = false;
};

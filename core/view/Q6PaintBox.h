// The view of one layout window.
//
// So far it holds what the engine exchanges with it: the layout, grid,
// background and mouse handler it works with, and the view flags. Each flag
// setter stores the new value and repaints when it changed.
#pragma once

#include <QWidget>

class TQ5Layout;
class TQ5Grid;
class TQ5Background;
class TQ5MouseHandler;

class TQ6PaintBox : public QWidget {
public:
    explicit TQ6PaintBox(QWidget* parent = nullptr);

    TQ5Layout* Layout = nullptr;
    TQ5Grid* Grid = nullptr;
    TQ5Background* Background = nullptr;
    TQ5MouseHandler* MouseHandler = nullptr;   // may be null

    // View flags, named as the engine's.
    bool Fill = true;
    bool ShowMeasurements = true;
    bool Black = false;
    bool ShowBorders = true;
    bool ShowNestedBorders = false;
    bool ShowInteriors = true;
    bool ShowGroups = true;
    bool ShowScripts = true;
    bool ShowBitmaps = true;
    bool BitmapsCurrentSymbolOnly = true;
    bool InvertBitmaps = false;
    bool InterpolateBitmaps = false;
    bool ShowSnapNodes = true;
    bool BlackSnapNodes = false;
    bool LockAspect = true;
    bool ShowCoordinates = true;
    bool ShowRulers = true;
    int BitmapsContrast = 0;   // 0..2
    int BitmapsFading = 1;     // 0..2
    int NumLevels = 30;        // hierarchy levels drawn, 1..30

    void SetFill(bool value);
    void SetShowMeasurements(bool value);
    void SetBlack(bool value);
    void SetShowBorders(bool value);
    void SetShowNestedBorders(bool value);
    void SetShowInteriors(bool value);
    void SetShowGroups(bool value);
    void SetShowScripts(bool value);
    void SetShowBitmaps(bool value);
    void SetBitmapsCurrentSymbolOnly(bool value);
    void SetInvertBitmaps(bool value);
    void SetInterpolateBitmaps(bool value);
    void SetShowSnapNodes(bool value);
    void SetBlackSnapNodes(bool value);
    void SetLockAspect(bool value);
    void SetShowCoordinates(bool value);
    void SetShowRulers(bool value);
    void SetBitmapsContrast(int level);
    void SetBitmapsFading(int level);
    void SetNumLevels(int levels);

    // True: draw the whole view anew.
    void SetFullRepaint(bool value);

private:
    template <typename T>
    void Change(T& field, T value);
};

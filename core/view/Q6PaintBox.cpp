#include "core/view/Q6PaintBox.h"

TQ6PaintBox::TQ6PaintBox(QWidget* parent) : QWidget(parent) {}

template <typename T>
void TQ6PaintBox::Change(T& field, T value)
{
    if (field == value)
        return;
    field = value;
    update();
}

void TQ6PaintBox::SetFill(bool value) { Change(Fill, value); }
void TQ6PaintBox::SetShowMeasurements(bool value) { Change(ShowMeasurements, value); }
void TQ6PaintBox::SetBlack(bool value) { Change(Black, value); }
void TQ6PaintBox::SetShowBorders(bool value) { Change(ShowBorders, value); }
void TQ6PaintBox::SetShowNestedBorders(bool value) { Change(ShowNestedBorders, value); }
void TQ6PaintBox::SetShowInteriors(bool value) { Change(ShowInteriors, value); }
void TQ6PaintBox::SetShowGroups(bool value) { Change(ShowGroups, value); }
void TQ6PaintBox::SetShowScripts(bool value) { Change(ShowScripts, value); }
void TQ6PaintBox::SetShowBitmaps(bool value) { Change(ShowBitmaps, value); }
void TQ6PaintBox::SetBitmapsCurrentSymbolOnly(bool value) { Change(BitmapsCurrentSymbolOnly, value); }
void TQ6PaintBox::SetInvertBitmaps(bool value) { Change(InvertBitmaps, value); }
void TQ6PaintBox::SetInterpolateBitmaps(bool value) { Change(InterpolateBitmaps, value); }
void TQ6PaintBox::SetShowSnapNodes(bool value) { Change(ShowSnapNodes, value); }
void TQ6PaintBox::SetBlackSnapNodes(bool value) { Change(BlackSnapNodes, value); }
void TQ6PaintBox::SetLockAspect(bool value) { Change(LockAspect, value); }
void TQ6PaintBox::SetShowCoordinates(bool value) { Change(ShowCoordinates, value); }
void TQ6PaintBox::SetShowRulers(bool value) { Change(ShowRulers, value); }
void TQ6PaintBox::SetBitmapsContrast(int level) { Change(BitmapsContrast, level); }
void TQ6PaintBox::SetBitmapsFading(int level) { Change(BitmapsFading, level); }
void TQ6PaintBox::SetNumLevels(int levels) { Change(NumLevels, levels); }

void TQ6PaintBox::SetFullRepaint(bool value)
{
    if (value)
        update();
}

#include "core/view/Q5Grid.h"

#include "core/document/Q5Engine.h"
#include "core/view/Q6PaintBox.h"

#include <algorithm>

namespace {

void InvalidateActiveView()
{
    if (Engine && Engine->GetActiveView())
        Engine->GetActiveView()->update();
}

template <typename T>
void Change(T& field, T value)
{
    if (field == value)
        return;
    field = value;
    InvalidateActiveView();
}

} // namespace

TQ5Grid::TQ5Grid()
{
    const double sizes[10] = {5000000, 100, 500, 1000, 5000, 10000, 50000, 100000, 500000, 1000000};
    std::copy(sizes, sizes + 10, PresetSizeX);
    std::copy(sizes, sizes + 10, PresetSizeY);
    std::fill(PresetColor, PresetColor + 10, 0xC0C0C0);
    std::fill(PresetShape, PresetShape + 10, 1);
}

void TQ5Grid::SetGridSizeX(double value)
{
    if (GridSizeX == value)
        return;
    GridSizeX = SnapStepX = value;
    InvalidateActiveView();
}

void TQ5Grid::SetGridSizeY(double value)
{
    if (GridSizeY == value)
        return;
    GridSizeY = SnapStepY = value;
    InvalidateActiveView();
}

void TQ5Grid::SetSnap(bool value) { Change(SnapToGrid, value); }
void TQ5Grid::SetSquareGrid(bool value) { Change(SquareGrid, value); }
void TQ5Grid::SetShowGrid(bool value) { Change(ShowGrid, value); }
void TQ5Grid::SetColor(int32_t value) { Change(Color, value); }
void TQ5Grid::SetShape(int32_t value) { Change(Shape, value); }

void TQ5Grid::CopyFrom(const TQ5Grid* other)
{
    if (!other || other == this)
        return;
    SetGridSizeX(other->GridSizeX);
    SetGridSizeY(other->GridSizeY);
    SnapStepX = other->SnapStepX;
    SnapStepY = other->SnapStepY;
    SetSnap(other->SnapToGrid);
    SetSquareGrid(other->SquareGrid);
    SetShowGrid(other->ShowGrid);
    SetColor(other->Color);
    SetShape(other->Shape);
    std::copy(other->PresetSizeX, other->PresetSizeX + 10, PresetSizeX);
    std::copy(other->PresetSizeY, other->PresetSizeY + 10, PresetSizeY);
    std::copy(other->PresetColor, other->PresetColor + 10, PresetColor);
    std::copy(other->PresetShape, other->PresetShape + 10, PresetShape);
}

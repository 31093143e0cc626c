// Pens and brushes shared by the drawing threads and the canvas that draws
// a layout into printers and picture files.
#pragma once

#include <QBrush>
#include <QColor>
#include <Qt>

#include <cstdint>

class QPainter;

// A colour value with red in the low byte.
QColor LayerColor(int32_t colour);
// Line style 0 solid, 1 dash, 2 dot, 3 dash-dot, 4 dash-dot-dot (others solid).
Qt::PenStyle LayerLineStyle(int style);
// Hatch style 0 to 5: horizontal, vertical, forward diagonal, backward
// diagonal, cross, diagonal cross; larger values take the last.
Qt::BrushStyle LayerHatch(int style);
// The hatch as a brush for a picture merged by raster operation (AND on
// white, OR on black), which ignores transparency: its gaps hold the
// colour that leaves the picture as it was (white, or black on black).
QBrush LayerHatchBrush(const QColor& colour, int style, bool black);
// Whether the painter's device really mixes by raster operation: a raster
// picture does; the PDF and print engines claim the feature but paint the
// source over what lies below.
bool MixesByRasterOp(const QPainter* painter);

#include "core/formats/exchange/SaveDXF.h"

#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/objects/VorMatrix.h"
#include "foundation/KtLayer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

TSaveDXF* CurrentDXFWriter = nullptr;

TSaveDXF::TSaveDXF()
{
    CurrentDXFWriter = this;
}

TSaveDXF::~TSaveDXF()
{
    if (CurrentDXFWriter == this)
        CurrentDXFWriter = nullptr;
}

std::string TSaveDXF::LayerName(int layer) const
{
    for (const TQ5Layer* l = Layers; l; l = l->Next) {
        if (l->Id == layer) {
            std::string name = l->LongName;
            for (char& c : name)
                if (c == ' ')
                    c = '_';
            return name;
        }
    }
    return {};
}

void TSaveDXF::WriteGroup(int code, const std::string& value)
{
    char buf[16];
    const auto r = std::to_chars(buf, buf + sizeof buf, code);
    const size_t len = static_cast<size_t>(r.ptr - buf);
    if (len < 3)
        output_.append(3 - len, ' ');
    output_.append(buf, r.ptr);
    output_ += "\r\n";
    output_ += value;
    output_ += "\r\n";
}

void TSaveDXF::WriteDouble(int code, double v)
{
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6);
    WriteGroup(code, std::string(buf, r.ptr));
}

void TSaveDXF::WritePolyline(const double* xy, int n, int closed, int layer)
{
    const std::string name = LayerName(layer);
    WriteGroup(0, "POLYLINE");
    WriteGroup(8, name);
    WriteGroup(6, "CONTINUOUS");
    WriteGroup(66, "1");
    WriteGroup(10, "0.0");
    WriteGroup(20, "0.0");
    WriteGroup(70, "1");
    for (int i = 0; i < n; ++i) {
        WriteGroup(0, "VERTEX");
        WriteGroup(8, name);
        WriteDouble(10, xy[2 * i] / Unit);
        WriteDouble(20, xy[2 * i + 1] / Unit);
    }
    // Group 70 is 1 for open centre lines as well, so only the repeated
    // start tells a closed outline from an open line.
    if (closed && n > 1 && (xy[2 * (n - 1)] != xy[0] || xy[2 * (n - 1) + 1] != xy[1])) {
        WriteGroup(0, "VERTEX");
        WriteGroup(8, name);
        WriteDouble(10, xy[0] / Unit);
        WriteDouble(20, xy[1] / Unit);
    }
    WriteGroup(0, "SEQEND");
}

void TSaveDXF::WriteCircle(const double* v, int layer)
{
    WriteGroup(0, "CIRCLE");
    WriteGroup(8, LayerName(layer));
    WriteDouble(10, v[0] / Unit);
    WriteDouble(20, v[1] / Unit);
    WriteGroup(30, "0.0");
    WriteDouble(40, v[2] / Unit);
}

void TSaveDXF::WriteSymbol(int index, const TVorMatrix* m)
{
    if (const TQ5Symbol* s = Layout ? Layout->FindSymbol(index) : nullptr)
        WriteSymbol(s->Name, m);
}

void TSaveDXF::WriteSymbol(const std::string& name, const TVorMatrix* m)
{
    std::string block = name;
    for (char& c : block)
        if (c == ' ')
            c = '_';
    WriteGroup(0, "INSERT");
    WriteGroup(8, "0");
    WriteGroup(2, block);
    double sx, sy, angle, dx, dy;
    m->Decompose(sx, sy, angle, dx, dy);
    WriteDouble(10, dx / Unit);
    WriteDouble(20, dy / Unit);
    WriteGroup(30, "0.0");
    if (std::fabs(std::fabs(sx) - 1) > 1e-5 || std::fabs(std::fabs(sy) - 1) > 1e-5) {
        WriteDouble(41, sx);
        WriteDouble(42, sy);
    } else {
        WriteGroup(41, sx < 0 ? "-1.0" : "1.0");
        WriteGroup(42, sy < 0 ? "-1.0" : "1.0");
    }
    if (angle != 0)
        WriteDouble(50, angle * 180 / std::numbers::pi);
}

void TSaveDXF::WriteArray(int index, int columns, int rows, double x0, double y0, double x1, double y1, double x2,
                          double y2, double magnification, double angle)
{
    if (const TQ5Symbol* s = Layout ? Layout->FindSymbol(index) : nullptr)
        WriteArray(s->Name, columns, rows, x0, y0, x1, y1, x2, y2, magnification, angle);
}

void TSaveDXF::WriteArray(const std::string& name, int columns, int rows, double x0, double y0, double x1,
                          double y1, double x2, double y2, double magnification, double angle)
{
    if (magnification == 0)
        return;
    columns = std::max(columns, 1);
    rows = std::max(rows, 1);
    const double cx = (x1 - x0) / columns, cy = (y1 - y0) / columns;
    const double rx = (x2 - x0) / rows, ry = (y2 - y0) / rows;
    TVorMatrix m;
    m.Scale(0, 0, std::fabs(magnification), magnification);
    m.Rotate(0, 0, angle);
    for (int i = 0; i < columns; ++i)
        for (int j = 0; j < rows; ++j) {
            m.dx = x0 + i * cx + j * rx;
            m.dy = y0 + i * cy + j * ry;
            WriteSymbol(name, &m);
        }
}

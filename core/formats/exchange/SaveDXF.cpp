#include "core/formats/exchange/SaveDXF.h"

#include "foundation/KtLayer.h"

#include <charconv>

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

void TSaveDXF::WritePolyline(const double* xy, int n, int, int layer)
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
    WriteGroup(0, "SEQEND");
}

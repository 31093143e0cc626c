// DXF writer. While it runs, `CurrentDXFWriter` points at it and the
// objects write themselves through it.
#pragma once

#include <string>

class TQ5Layer;
class TQ5Layout;
class TVorMatrix;

class TSaveDXF {
public:
    // The layout written: instances find their symbols in it.
    TQ5Layout* Layout = nullptr;
    // False only while a single layer is exported (`LayerId`).
    bool AllLayers = true;
    int LayerId = -1;
    // Head of the layout's layer list (the long names of the entities).
    const TQ5Layer* Layers = nullptr;
    // Nanometres per drawing unit.
    double Unit = 1000.0;

    TSaveDXF();
    ~TSaveDXF();
    TSaveDXF(const TSaveDXF&) = delete;
    TSaveDXF& operator=(const TSaveDXF&) = delete;

    // False when that layer is not written.
    bool WriteLayer(int layer) const { return AllLayers || layer == LayerId; }
    // POLYLINE entity of n points on the layer; a closed one repeats its
    // first point at the end unless the last point is that point already.
    // Group 70 is written as 1 either way.
    void WritePolyline(const double* xy, int n, int closed, int layer);
    // CIRCLE entity of centre (v[0], v[1]) and radius v[2] on the layer.
    void WriteCircle(const double* v, int layer);
    // INSERT of the block of the symbol of that index (nothing when the
    // layout has no such symbol), or of the block name given.
    void WriteSymbol(int index, const TVorMatrix* m);
    void WriteSymbol(const std::string& name, const TVorMatrix* m);
    // Every element of an array as one INSERT of the block of the symbol of
    // that index (or of the block name given), columns outer; nothing when
    // the magnification is 0 or the layout has no such symbol.
    void WriteArray(int index, int columns, int rows, double x0, double y0, double x1, double y1, double x2,
                    double y2, double magnification, double angle);
    void WriteArray(const std::string& name, int columns, int rows, double x0, double y0, double x1, double y1,
                    double x2, double y2, double magnification, double angle);

    void WriteGroup(int code, const std::string& value);
    void WriteDouble(int code, double v);

    const std::string& Output() const { return output_; }

private:
    std::string LayerName(int layer) const;

    std::string output_;
};

extern TSaveDXF* CurrentDXFWriter;

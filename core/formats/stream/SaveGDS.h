// GDS writer. While it runs, `CurrentGDSWriter` points at it and the
// objects write themselves through it.
#pragma once

#include <cstdint>
#include <string>

class TQ5Layer;
class TQ5Layout;
class TVorMatrix;

class TSaveGDS {
public:
    // The layout written: instances find their symbols in it.
    TQ5Layout* Layout = nullptr;
    // False only while a single layer is exported (`LayerId`).
    bool AllLayers = true;
    int LayerId = -1;
    // Head of the layout's layer list (layer numbers and datatypes).
    const TQ5Layer* Layers = nullptr;
    // Set by shapes whose coordinates were not whole nanometres.
    bool Rounded = false;
    bool PolygonOver200 = false;
    bool PolygonSplit = false;
    // An instance was stretched (different scale magnitudes): GDS-II keeps
    // only one magnification.
    bool Stretched = false;
    bool WireOver200 = false;
    bool WireSplit = false;

    TSaveGDS();
    ~TSaveGDS();
    TSaveGDS(const TSaveGDS&) = delete;
    TSaveGDS& operator=(const TSaveGDS&) = delete;

    // False when that layer is not written.
    bool WriteLayer(int layer) const { return AllLayers || layer == LayerId; }
    // LAYER and DATATYPE of the layer of that id.
    void WriteLayerAndDataType(int layer);
    // BOUNDARY element of n points (nothing below 3); outlines of 8191
    // points or more, which a record cannot hold, are cut into halves.
    void WriteBoundary(const double* xy, int n, int layer);
    // PATH element(s) of n points (nothing for none): PATHTYPE 1 for round
    // ends (0), 2 for extended ends (2), 0 otherwise. From 8192 points on the
    // path is cut into pieces of 8191 points, each starting at the last
    // point of the piece before.
    void WritePath(const double* xy, int n, double width, int style, int layer);
    // The value rounded half away from zero, four bytes big-endian.
    void WriteInt4(double v);
    // SREF of the symbol of that index under its name (nothing when the
    // layout has no such symbol), or under the name given.
    void WriteSymbol(int index, const TVorMatrix* m);
    void WriteSymbol(const std::string& name, const TVorMatrix* m);
    // A structure name as written: at most 32 bytes, blanks as underscores.
    static std::string StructureName(const std::string& name);

    const std::string& Output() const { return output_; }

private:
    void Record(int type, int datatype, unsigned dataBytes);
    void Int2(int v);

    std::string output_;
};

extern TSaveGDS* CurrentGDSWriter;

// OASIS writer. While it runs, `CurrentOASISWriter` points at it and the
// objects write themselves through it, with its encoders and modal state.
//
// Inside the writer a length in nanometres becomes a fine value (picometres,
// rounded half away from zero); the file's unit is 0.1 nm, so the number
// written is the fine value divided by 100, truncated toward zero.
#pragma once

#include <cstdint>
#include <string>

class TQ5Layer;
class TQ5Layout;

class TSaveOASIS {
public:
    // The layout written: instances find their symbols in it.
    TQ5Layout* Layout = nullptr;
    // Instances are written as their contents.
    bool Flatten = false;
    // Empty symbols and the instances of them are left out.
    bool RemoveEmptySymbols = false;
    // An instance was stretched: OASIS keeps only one magnification.
    bool Stretched = false;
    // False only while a single layer is exported (`LayerId`).
    bool AllLayers = true;
    int LayerId = -1;
    // Head of the layout's layer list (layer numbers and datatypes).
    const TQ5Layer* Layers = nullptr;

    // Modal variables of the format (fine values).
    int ModalLayer = -1;
    int ModalDatatype = -1;
    uint64_t ModalWidth = 0;
    uint64_t ModalHeight = 0;
    int64_t ModalX = 0;
    int64_t ModalY = 0;
    int64_t ModalPlacementX = 0;
    int64_t ModalPlacementY = 0;
    uint64_t ModalHalfWidth = 0;
    int64_t ModalRadius = 0;
    int ModalCTrapezoidType = -1;
    // Fine values per file unit.
    int64_t Divisor = 100;

    TSaveOASIS();
    ~TSaveOASIS();
    TSaveOASIS(const TSaveOASIS&) = delete;
    TSaveOASIS& operator=(const TSaveOASIS&) = delete;

    // False when that layer is not written.
    bool ValidLayer(int layer) const { return AllLayers || layer == LayerId; }
    // The layer of that id in the layer list, or null.
    const TQ5Layer* FindLayer(int id) const;
    // Forgets the modal state, as at the start of every cell.
    void ResetModal();

    static int64_t Fine(double nm);

    void WriteByte(int b);
    void WriteUInt32(uint32_t v);
    void WriteUInt64(uint64_t v);
    void WriteInt64(int64_t v);
    // A real: whole values from 0.5 to 32767 as types 0 and 1, others as an
    // eight-byte double.
    void WriteDouble(double v);
    // Each writes the value and makes it the modal one.
    void WriteLayer(int layerNumber);
    void WriteDatatype(int datatype);
    void WriteGeometryWidth(uint64_t fine);
    void WriteGeometryHeight(uint64_t fine);
    void WriteGeometryX(int64_t fine);
    void WriteGeometryY(int64_t fine);
    // A g-delta of a displacement in nanometres.
    void WriteDelta(double dx, double dy);
    // POLYGON record of n points (nothing below 3).
    void WriteBoundary(const double* xy, int n, int layerNumber, int datatype);
    // CIRCLE record.
    void WriteCircle(double x, double y, double radius, int layerNumber, int datatype);
    // PATH record of n points (nothing below 2): both ends extended by the
    // half width for end style 2, flush otherwise; round ends (0) get a
    // circle of the width at the first and at the last point.
    void WritePath(const double* xy, int n, double width, int style, int layerNumber, int datatype);

    const std::string& Output() const { return output_; }

private:
    std::string output_;
};

extern TSaveOASIS* CurrentOASISWriter;

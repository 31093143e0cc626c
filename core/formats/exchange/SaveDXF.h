// DXF writer. While it runs, `CurrentDXFWriter` points at it and the
// objects write themselves through it.
#pragma once

class TSaveDXF {
public:
    // False only while a single layer is exported (`LayerId`).
    bool AllLayers = true;
    int LayerId = -1;

    TSaveDXF();
    ~TSaveDXF();
    TSaveDXF(const TSaveDXF&) = delete;
    TSaveDXF& operator=(const TSaveDXF&) = delete;

    // False when that layer is not written.
    bool WriteLayer(int layer) const { return AllLayers || layer == LayerId; }
};

extern TSaveDXF* CurrentDXFWriter;

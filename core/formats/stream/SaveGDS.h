// GDS writer. While it runs, `CurrentGDSWriter` points at it and the
// objects write themselves through it.
#pragma once

class TSaveGDS {
public:
    // False only while a single layer is exported (`LayerId`).
    bool AllLayers = true;
    int LayerId = -1;

    TSaveGDS();
    ~TSaveGDS();
    TSaveGDS(const TSaveGDS&) = delete;
    TSaveGDS& operator=(const TSaveGDS&) = delete;

    // False when that layer is not written.
    bool WriteLayer(int layer) const { return AllLayers || layer == LayerId; }
};

extern TSaveGDS* CurrentGDSWriter;

// OASIS writer. While it runs, `CurrentOASISWriter` points at it and the
// objects write themselves through it.
#pragma once

class TSaveOASIS {
public:
    // False only while a single layer is exported (`LayerId`).
    bool AllLayers = true;
    int LayerId = -1;

    TSaveOASIS();
    ~TSaveOASIS();
    TSaveOASIS(const TSaveOASIS&) = delete;
    TSaveOASIS& operator=(const TSaveOASIS&) = delete;

    // False when that layer is not written.
    bool ValidLayer(int layer) const { return AllLayers || layer == LayerId; }
};

extern TSaveOASIS* CurrentOASISWriter;

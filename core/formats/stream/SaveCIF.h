// CIF writer. While it runs, `CurrentCIFWriter` points at it and the objects
// write themselves through it.
#pragma once

#include <cstdint>

class TSaveCIF {
public:
    // Instances are written as their contents.
    bool Flatten = false;
    // No extension comments for the editor's own objects.
    bool NoVorantExtensions = false;
    // False only while a single layer is exported (`LayerId`).
    bool AllLayers = true;
    int LayerId = -1;
    // Set while the objects run once to find the coarsest unit, writing nothing.
    bool MeasuringPass = false;
    // Objects done, behind the progress report.
    int64_t ObjectCount = 0;

    TSaveCIF();
    ~TSaveCIF();
    TSaveCIF(const TSaveCIF&) = delete;
    TSaveCIF& operator=(const TSaveCIF&) = delete;

    // True when the layer is written; it becomes the current layer.
    bool WriteLayer(int layer);
    int CurrentLayer() const { return currentLayer_; }

private:
    int currentLayer_ = -1;
};

extern TSaveCIF* CurrentCIFWriter;

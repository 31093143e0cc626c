#include "core/formats/stream/SaveCIF.h"

TSaveCIF* CurrentCIFWriter = nullptr;

TSaveCIF::TSaveCIF()
{
    CurrentCIFWriter = this;
}

TSaveCIF::~TSaveCIF()
{
    if (CurrentCIFWriter == this)
        CurrentCIFWriter = nullptr;
}

bool TSaveCIF::WriteLayer(int layer)
{
    const bool written = AllLayers || layer == LayerId;
    currentLayer_ = layer;
    return written;
}

#include "core/formats/stream/SaveGDS.h"

TSaveGDS* CurrentGDSWriter = nullptr;

TSaveGDS::TSaveGDS()
{
    CurrentGDSWriter = this;
}

TSaveGDS::~TSaveGDS()
{
    if (CurrentGDSWriter == this)
        CurrentGDSWriter = nullptr;
}

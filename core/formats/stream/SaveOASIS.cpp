#include "core/formats/stream/SaveOASIS.h"

TSaveOASIS* CurrentOASISWriter = nullptr;

TSaveOASIS::TSaveOASIS()
{
    CurrentOASISWriter = this;
}

TSaveOASIS::~TSaveOASIS()
{
    if (CurrentOASISWriter == this)
        CurrentOASISWriter = nullptr;
}

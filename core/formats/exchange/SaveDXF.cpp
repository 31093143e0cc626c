#include "core/formats/exchange/SaveDXF.h"

TSaveDXF* CurrentDXFWriter = nullptr;

TSaveDXF::TSaveDXF()
{
    CurrentDXFWriter = this;
}

TSaveDXF::~TSaveDXF()
{
    if (CurrentDXFWriter == this)
        CurrentDXFWriter = nullptr;
}

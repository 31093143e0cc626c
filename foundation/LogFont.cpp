/*
 * Overrides a few fields of a zeroed record; the name's terminator comes from that zeroing.
 */
#include "foundation/LogFont.h"

LOGFONTW DefaultLogFont()
{
    LOGFONTW f;
    f.lfHeight = -2048;
    f.lfCharSet = 1;        // default character set
    f.lfOutPrecision = 7;   // outline fonts only
    f.lfPitchAndFamily = 0x20;
    const char16_t name[] = u"Arial";
    for (unsigned i = 0; name[i]; ++i)
        f.lfFaceName[i] = name[i];
    return f;
}

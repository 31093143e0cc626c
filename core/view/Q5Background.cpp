#include "core/view/Q5Background.h"

void TQ5Background::CopyFrom(const TQ5Background* other)
{
    if (other && other != this)
        *this = *other;
}

// The swatch of a layer as the layer lists and layer boxes show it.
#pragma once

#include <QPixmap>

class TQ5Layer;

// The layer's swatch of that size with the mask's white made transparent,
// at the device scale given.
QPixmap KtLayerSwatch(const TQ5Layer& layer, qreal scale, int width, int height);

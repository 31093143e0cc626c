// Pictures drawn as text for the Rastrel tests: '#' black, '.' white.
#pragma once

#include <QImage>
#include <string>
#include <vector>

namespace rastreltest {

inline QImage Picture(const std::vector<std::string>& rows)
{
    const int height = static_cast<int>(rows.size());
    const int width = height ? static_cast<int>(rows[0].size()) : 0;
    QImage image(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, rows[y][x] == '#' ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    return image;
}

} // namespace rastreltest

// A picture file loaded for the bitmap objects of a layout.
//
// The layout keeps its pictures in a singly linked list (newest first) and
// frees them with itself. Bitmap records name a picture by its `Id`, which
// is unique in the process, so a record that outlives or leaves its picture
// finds nothing instead of a freed image.
#pragma once

#include <QImage>

#include <cstdint>
#include <mutex>
#include <string>

class TVorBkBitmap {
public:
    // Loads the picture (an empty name loads nothing). A file that cannot be
    // read leaves an empty image of size 0 x 0; so does anything but a
    // regular file (a pipe, a device, a folder: `NotRegular`), which is
    // never waited for.
    explicit TVorBkBitmap(const std::string& fileName);
    // Does not unlink itself from a list.
    ~TVorBkBitmap() = default;
    TVorBkBitmap(const TVorBkBitmap&) = delete;
    TVorBkBitmap& operator=(const TVorBkBitmap&) = delete;

    bool Loaded() const { return width > 0 && height > 0; }

    // The picture as the view shows it, opaque: faded (0 to 2), with its
    // contrast lowered (0 to 2), inverted, gamma 2.0, laid over the view's
    // white or black background. Drawing threads share it; the last variant
    // asked for is kept.
    QImage Shown(int fading, int contrast, bool invert, bool black) const;

    QImage image;
    int32_t width = 0, height = 0;
    // Three reference points in picture pixels (rows run downwards):
    // (0.1 w, 0.9 h), (0.9 w, 0.9 h), (0.9 w, 0.1 h).
    float source[6] = {};
    // Where the reference points lie in the layout (nm); set by the creator.
    double target[6] = {};
    std::string fileName;   // UTF-8, as given
    bool NotRegular = false;
    // The first line of the message about a picture that is `NotRegular`.
    static constexpr const char* kNotRegularText = "Bitmap file is not a regular file but a pipe, a device or a folder:";
    TVorBkBitmap* next = nullptr;
    const int64_t Id;

private:
    mutable std::mutex shownLock_;
    mutable QImage shown_;
    mutable int shownKey_ = -1;
};

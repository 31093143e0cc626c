// The editor's command and mode images. Each list is a fixed table of
// small pictures drawn with QPainter, addressed by index, so that an action
// (or a toolbar swapping two images by state) names its picture by number.
// Every picture is drawn on a 16 x 16 grid and rendered sharp at each size
// an icon is asked for.
#pragma once

#include <QIcon>

class QPainter;

class TVorImageList {
public:
    using TDraw = void (*)(QPainter& p, int index, bool dark);

    TVorImageList(int count, TDraw draw, bool dark);

    int Count() const { return count_; }
    bool Dark() const { return dark_; }
    // The picture at `index`; a null icon outside 0 .. Count() - 1.
    QIcon Icon(int index) const;

private:
    int count_;
    TDraw draw_;
    bool dark_;
};

// The lists of the main window's commands and of its mode commands, light
// and dark; null while no GUI application exists.
const TVorImageList* CmdImageList();
const TVorImageList* CmdImageListDark();
const TVorImageList* ModeImgList();
const TVorImageList* ModeImgListDark();

/*
 * Builds the about box in its constructor: a column of wrapped texts with bold option headings and
 * an OK button, in a window of fixed width whose height is worked out from the finished layout.
 */
#include "tools/rastrel/UnitAboutBox.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

TAboutDlg::TAboutDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle("About Rastrel...");
    // The dialog is parent of the layout, labels and button, and deletes them with itself.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(2);
    // Adds a label below the previous one, after an optional gap. The order of the calls, not the
    // numbers in the member names, sets the order on screen.
    auto label = [&](const char* text, bool bold, int spaceBefore) {
        auto* l = new QLabel(QString::fromUtf8(text), this);
        l->setWordWrap(true);
        if (bold) {
            QFont f = l->font();
            f.setBold(true);
            l->setFont(f);
        }
        if (spaceBefore)
            layout->addSpacing(spaceBefore);
        layout->addWidget(l);
        return l;
    };
    Label1 = label("The Rastrel converts bitmap files into cif format.", false, 0);
    Label2 = label("Simply load a bitmap file and save it in cif format.", false, 0);
    Label3 = label("There are a few options that can be selected:", false, 6);
    Label4 = label("Threshold level", true, 6);
    Label9 = label("The bitmap is converted to black and white. Here you can select the threshold level.", false, 0);
    Label5 = label("Invert", true, 6);
    Label10 = label("Normally, dark areas of the bitmap are converted into structures in the output file.", false, 0);
    Label11 = label("When this option is checked the output is inverted.", false, 0);
    Label6 = label("Pixel size", true, 6);
    Label12 = label("Specifies the size of a pixel in the output file in micrometers.", false, 0);
    Label7 = label("Use polygons", true, 6);
    Label13 = label("If this option is selected pixels will be combined into polygons.", false, 0);
    Label8 = label("Maximum number of nodes for polygons", true, 6);
    Label14 = label("Some programs have a limit on the size of polygons they can accept.", false, 0);
    Label15 = label("Therefore you can select a maximum between 200 and 30000.", false, 0);
    // The stretch takes up spare height, which keeps the button at the bottom edge.
    layout->addStretch(1);
    layout->addSpacing(8);

    OkBtn = new QPushButton("OK", this);
    OkBtn->setFixedSize(75, 25);
    OkBtn->setDefault(true);
    layout->addWidget(OkBtn, 0, Qt::AlignHCenter);
    connect(OkBtn, &QPushButton::clicked, this, &QDialog::accept);

    // 512 x 350, taller only where the fonts here need more room.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    // Must come after the last widget is added, since heightForWidth counts the wrapped lines at
    // 512 pixels. A result of 400 gives 512 x 400, while 300 still gives 512 x 350.
    setFixedSize(512, std::max(350, layout->heightForWidth(512)));
}

// The cross-section dialog: one horizontal band per visible layer showing
// where the cutting line runs through that layer's shapes. The dialog draws
// and copies; the calculation is a callback of the caller.
#pragma once

#include "components/KtDlgBase.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

class QAction;
class QLineEdit;
class QMenu;
class QPainter;
class QPushButton;
class QToolButton;
struct CrossSectionSettings;

// The band height for `visibleLayers` bands in a box `clientHeight` high:
// the even share, at most 8 pixels. The first band starts one band height
// below the top.
int CrossSectionBandHeight(int clientHeight, int visibleLayers);
// The covered stretches of one text line (id, quoted name, positions) in
// whole pixels of a band `width` wide, for a line of `length`.
std::vector<std::pair<int, int>> CrossSectionStretches(const std::string& line, int width, double length);

// One line of the result text for a layer: id, quoted long name and its
// values (nm along the line) in micrometres, CR LF at the end. Without the
// polarity flag the first value is the end of a stretch from the start:
// " 0" goes before a first value that is not 0, and a first 0 is left out.
std::string CrossSectionTextLine(int id, const std::string& name, const std::vector<double>& values,
                                 bool polarity);
// The value list of a layer in the mask definition sent to the flow design
// program: every value but the last in micrometres, separated by ","; with
// the polarity flag a first 0 is left out and "0," goes before any other
// first value. Empty for fewer than two values.
std::string CrossSectionMaskValues(const std::vector<double>& values, bool polarity);

class TDlgCrossSection : public TKtDlgBase {
    Q_OBJECT
public:
    static constexpr int kHelpContext = 231;

    using TCallback = std::function<void(TDlgCrossSection* sender)>;

    explicit TDlgCrossSection(QWidget* owner);
    ~TDlgCrossSection() override;

    void SetComputeCallback(TCallback callback) { compute_ = std::move(callback); }
    // Appends the mask definition of the last result for the flow design
    // program to RivuletLines; set by the caller like the compute callback.
    void SetRivuletCallback(TCallback callback) { rivulet_ = std::move(callback); }
    void FillRivuletLines()
    {
        if (rivulet_)
            rivulet_(this);
    }
    std::vector<std::string> RivuletLines;
    void DlgInit(CrossSectionSettings* settings);
    CrossSectionSettings* Settings() const { return settings_; }

    // Written by the compute callback: the result text (a line per visible
    // layer, CR LF after each) and the length of the line in the unit of
    // its positions.
    std::string CrossSectionText;
    double Length = 0.0;

    // Draws the bands of the result into the painter, sized as the paint box.
    void PaintToCanvas(QPainter* painter);

    QLineEdit* EditXstart = nullptr;
    QLineEdit* EditYstart = nullptr;
    QLineEdit* EditXstop = nullptr;
    QLineEdit* EditYstop = nullptr;
    QPushButton* ButtonCalc = nullptr;
    QToolButton* ButtonCopy = nullptr;
    QMenu* CopyMenu = nullptr;
    QWidget* CSPaintBox = nullptr;

    // The "To Rivulet" entry of the copy menu, and one send of the lines
    // of the Rivulet callback over the link's open conversation.
    QAction* oRivulet1 = nullptr;
    void DDESendMessage();

public slots:
    void ButtonCalcClick();
    void EditXstartChange();
    void EditYstartChange();
    void EditXstopChange();
    void EditYstopChange();
    void CSPaintBoxPaint();
    void ButtonCopyClick();
    void CopyTextClick();
    void CopyPictureClick();
    void OkButtonClick();
    void CopyRivuletClick();
    void FormDestroy();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    TCallback compute_;
    TCallback rivulet_;
    CrossSectionSettings* settings_ = nullptr;
};

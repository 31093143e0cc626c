// Rastrel's window: the picture on the left, its black-and-white result on
// the right, the conversion parameters in a panel above.
#pragma once

#include "tools/rastrel/RastrelSettings.h"

#include <QImage>
#include <QMainWindow>
#include <QWidget>
#include <functional>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSlider;
class TAboutDlg;

// A picture scaled to fit, keeping its proportions.
class TImageView : public QWidget {
    Q_OBJECT
public:
    explicit TImageView(QWidget* parent = nullptr);
    void SetPicture(const QImage& picture);
    const QImage& Picture() const { return picture_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage picture_;
};

class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    // Reads the settings from `settingsFile`; the window is not shown yet.
    explicit TMainForm(const std::string& settingsFile = rastrel::SettingsFileName(), QWidget* parent = nullptr);
    ~TMainForm() override;

    // Every message and error box goes through this when set (tests).
    static std::function<void(const QString& caption, const QString& text)> BoxHook;

    // Takes the parameters from the controls, clamped; with `writeBack` the
    // clamped pixel size and node limit go back into their edits. False
    // (and the box shown) when an edit holds no whole number.
    bool ReadParameters(bool writeBack);
    void ApplyThreshold();
    bool WriteCIFFile(const QString& fileName);
    // Loads a picture as the source and shows its result; false (with the
    // box shown) when it cannot be read, keeping the previous picture.
    bool OpenPicture(const QString& fileName);

    void LoadSettings();
    void SaveSettings();

    void BtnOpenClick();
    void BtnSaveClick();
    void CBInvertClick();
    void ThresholdChange();
    void FormResize();
    void FormDestroy();
    void BtnHelpClick();

    const rastrel::TRastrelParams& Params() const { return params_; }
    bool PictureLoaded() const { return pictureLoaded_; }
    const QImage& ResultPicture() const { return Image2->Picture(); }

    QWidget* TopPanel;
    QPushButton* BtnOpen;
    QPushButton* BtnSave;
    QLabel* Lbl1;
    QSlider* Threshold;
    QCheckBox* CBInvert;
    QCheckBox* CBPolygons;
    QLabel* Lbl2;
    QLineEdit* EditPixelSize;
    QLabel* Lbl3;
    QLineEdit* EditMaxNodes;
    QPushButton* BtnHelp;
    TImageView* Image1;
    TImageView* Image2;
    QProgressBar* Progress;
    TAboutDlg* AboutDlg;

    static const char* const OpenPictureFilter;
    static const char* const SaveFilter;
    // A dialog filter of the form "description|patterns|..." in Qt's form.
    static QString QtFilter(const char* filter);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowBox(const QString& caption, const QString& text);
    rastrel::TRastrelCallbacks Callbacks();

    rastrel::TRastrelParams params_;
    bool pictureLoaded_ = false;
    std::string settingsFile_;
    bool destroyed_ = false;
};

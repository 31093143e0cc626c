// The object panel: the records of the active symbol, one row each with
// its number, an image of its kind, its layer's swatch, its kind name and
// its information text.
//
// The layout decides which records are listed and hands the panel at most
// a hundred rows around its first shown row (TQ5Layout::FillObjectView);
// the panel draws them, scrolls by asking the layout for a refill, and
// turns clicks into selections of the active symbol.
#pragma once

#include "core/document/Q5LayoutViewer.h"

#include <QColor>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

class QScrollBar;
class TQ5Layout;
class TQ5Symbol;
class TVorObject;

// One listed record.
struct ObjectItem {
    int64_t number = 0;    // the record's number in its symbol
    int64_t index = 0;     // its position among the listed records
    QString kindName;
    QString numberText;
    TVorObject* object = nullptr;
    int lines = 1;
    int image = 0;
    bool hot = false;
    QRect rect;
};

class TQ6ObjectPanel : public QWidget, public TQ5ObjectsViewer {
public:
    enum TScrollCode { scLineUp, scLineDown, scPageUp, scPageDown, scPosition, scTrack, scTop, scBottom, scEndScroll };
    static constexpr int kBarWidth = 17;
    // Kind images: one per image index of AddObject.
    static constexpr int kNumImages = 25;

    explicit TQ6ObjectPanel(QWidget* owner = nullptr);
    ~TQ6ObjectPanel() override;

    // Raised with 0 by Update: the owner refills the list through the layout.
    std::function<void(QObject* sender, int value)> OnPosChange;
    QColor BkColor;
    QColor HighLightColor;
    QColor SelectedColor;
    QColor TextColor;
    QColor SelectedTextColor;
    // Kind images (nothing is listed without them) and layer swatches in
    // layer-list order.
    std::vector<QPixmap> ObjectImages;
    std::vector<QPixmap> LayerImages;
    // Kind images drawn in the colour given (light or dark style).
    static std::vector<QPixmap> MakeKindImages(const QColor& color);

    QScrollBar* ScrollBar() const { return scrollBar_; }
    void SetScrollBar(QScrollBar* bar);
    bool ShowNumbers() const { return showNumbers_; }
    void SetShowNumbers(bool show);

    // ---- filled by the layout
    void Clear();
    void BeginUpdate();
    void AddObject(int64_t number, int64_t index, TVorObject* object);
    void EndUpdate();
    bool Updating() const { return updating_; }
    const std::vector<ObjectItem>& Items() const { return items_; }
    int64_t TopObject() const { return topObject_; }
    int64_t TopObjectIndex() const { return topObjectIndex_; }
    void SetTopObject(int64_t number);
    void SetTopObjectIndex(int64_t index);
    // Set before filling: the number of listed records.
    int64_t ObjectCount = 0;
    // The number of the last row, among rows from TopObject on, that ends
    // within the panel.
    int64_t BottomObject() const;
    // Raises OnPosChange and repaints.
    void Update();
    // The rows read the selection as they are painted.
    void SelectionChanged() override { update(); }
    // What the rows were taken from: the symbol and the state of its records.
    // The rows point into the records, so a paint after any change refills
    // first (and draws nothing when nobody refills).
    uint64_t FilledStamp = 0;
    static uint64_t StampOf(const TQ5Symbol* symbol);
    // The rows were filled from the active symbol as it is now.
    bool RowsCurrent() const;

    // The kind name and image of a record.
    static void KindOf(const TVorObject* object, QString* name, int* image);

    // A scroll event of the bar; returns the bar position to show.
    int Scroll(TScrollCode code, int position);
    // Mouse actions as the events deliver them.
    void MouseDown(Qt::MouseButton button, QPoint at, Qt::KeyboardModifiers modifiers, bool doubleClick);
    void MouseMove(QPoint at);
    int LineHeight() const { return lineHeight_; }
    // Row index under a point, -1 for none (after a paint or Layout()).
    int RowAt(QPoint at) const;
    // Places the rows as painting does.
    void LayoutRows();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void Measure();
    TQ5Layout* ActiveLayout() const;
    void SetBarPosition(int64_t index);
    int RowHeightOf(const ObjectItem& item) const;
    void DrawRow(QPainter& p, const ObjectItem& item, TQ5Layout* layout);
    int FirstHeldRow() const;

    QScrollBar* scrollBar_ = nullptr;
    bool showNumbers_ = false;
    bool updating_ = false;
    double margin_ = 0;
    int lineHeight_ = 18;
    int visibleLines_ = 10;
    int64_t topObject_ = 0;
    int64_t topObjectIndex_ = 0;
    std::vector<ObjectItem> items_;
};

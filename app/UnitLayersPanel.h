// The dockable panel of the active layout's layers: one row per layer with
// a three-part state image (current, shown, locked), the layer's swatch and
// its caption. The layout fills the rows (TQ5Layout::InitializeLayerListView);
// the panel draws them and turns clicks into layer commands. Without a
// layout window the rows are those of the clipboard layout, whose layers the
// next new layout takes.
#pragma once

// The floating window's inline members need the dock class complete.
#include "components/KtDockPanel.h"
#include "components/KtFloatingTabWindow.h"

#include <QColor>
#include <QListWidget>
#include <QPixmap>
#include <QStyledItemDelegate>

#include <functional>
#include <string>

class QAction;
class QMenu;
class QToolButton;
class TQ5Layout;
class TLayersPanel;

// Draws one layer row: state image, swatch, caption.
class TLayerItemDelegate : public QStyledItemDelegate {
public:
    explicit TLayerItemDelegate(TLayersPanel* panel);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    TLayersPanel* panel_;
};

class TLayersPanel : public TKtFloatingTabWindow {
    Q_OBJECT
public:
    static constexpr int kButtonWidth = 30;
    static constexpr int kButtonHeight = 23;
    static constexpr int kStateWidth = 34;
    static constexpr int kStateHeight = 20;
    static constexpr int kSmallWidth = 25;

    explicit TLayersPanel(QWidget* parent = nullptr);
    ~TLayersPanel() override;

    void ApplyAppearance();
    // The layout whose layers are shown: the active one, else the
    // clipboard layout (set by the main window).
    std::function<TQ5Layout*()> TargetLayout;
    // Binds the list to the target layout and has it fill the rows; empties
    // it when there is none.
    void LayersRefresh();

    // The main window's layer commands, by row (set by the main window).
    std::function<void(int row)> OnSelectLayer;
    std::function<void(int row)> OnToggleShown;
    std::function<void(int row)> OnToggleLock;
    std::function<void(int row)> OnProperties;
    std::function<void()> OnShowAll;
    std::function<void()> OnHideAll;
    std::function<void()> OnAdd;
    std::function<void()> OnRemove;
    std::function<void(const std::string&)> OnStatus;
    // Told the row of every press (ClickedLayerIndex).
    std::function<void(int row)> OnClicked;

    // Handlers.
    void LayerListViewDblClick();
    void LayerListViewMouseDown(Qt::MouseButton button, QPoint at);
    void LayerListViewMouseMove(QPoint at);
    void LayerListViewMouseLeave();
    void LayerListViewMouseUp(Qt::MouseButton button, Qt::MouseButtons held, QPoint at);

    QWidget* ButtonPanel = nullptr;
    QToolButton* BtnShowAll = nullptr;
    QToolButton* BtnHideAll = nullptr;
    QToolButton* BtnProperties = nullptr;
    QToolButton* BtnAddLayers = nullptr;
    QToolButton* BtnRemoveLayers = nullptr;
    QListWidget* LayerListView = nullptr;
    QMenu* LayersPopup = nullptr;
    QAction* ActionShowAll = nullptr;
    QAction* ActionHideAll = nullptr;
    QAction* ActionProperties = nullptr;
    QAction* ActionAdd = nullptr;
    QAction* ActionRemove = nullptr;
    // 16 state images: eight for dark text, the same eight for bright text.
    QPixmap StateImages[16];

    QColor BackgroundColor;
    QColor HighlightColor;
    QColor SelectedColor;
    QColor TextColor;
    QColor SelectedTextColor;
    int HotRow = -1;
    int MouseX = -1;
    // The row hit by the last mouse press; -1 for none.
    int ClickedLayerIndex = -1;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void MakeStateImages();
    void RedrawRow(int row);
    bool applying_ = false;
};

extern TLayersPanel* LayersPanel;

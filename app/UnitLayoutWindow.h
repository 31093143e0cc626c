// One open layout: an MDI child of the main window that owns the layout
// document, its view, its own background, the view's mouse handler, a
// message pane for the layout's notes and script output and a tab strip for
// switching between maximised layout windows.
#pragma once

#include "core/view/ShiftState.h"

#include <QMdiSubWindow>
#include <QPoint>

#include <initializer_list>
#include <memory>
#include <string>

class QAction;
class QMenu;
class QPlainTextEdit;
class QSplitter;
class QWheelEvent;
class TKtTabControl;
class TQ5Background;
class TQ5Layout;
class TQ5MouseHandler;
class TQ5Symbol;
class TQ6PaintBox;
class TVorZoomLevel;
class TVorantForm;

class TLayoutWindow : public QMdiSubWindow {
    Q_OBJECT
public:
    // Numbers of 10000 and more take no tab.
    static constexpr int kNoTabNumber = 10000;

    // `caption`: the file path, or an untitled caption "<no title - n>".
    // The window is added to the main window's MDI area and shown; the first
    // layout window is maximised.
    TLayoutWindow(TVorantForm* form, const std::string& caption, int number);
    ~TLayoutWindow() override;

    TQ5Layout* TheLayout() const { return layout_.get(); }
    TQ6PaintBox* View() const { return view_; }
    TQ5Background* Background() const { return background_.get(); }
    TQ5MouseHandler* MouseHandler() const { return mouseHandler_.get(); }
    TKtTabControl* TabControl() const { return tabs_; }
    QPlainTextEdit* Memo() const { return memo_; }

    std::string Caption() const;
    // The caption, marked while the layout was loaded only in part (until
    // it is saved).
    void SetCaption(const std::string& caption);
    // The text of the window's tab: an untitled caption as it is, else the
    // file name without folder.
    std::string TabText() const;

    int WindowNumber = 0;
    // The window has agreed to close.
    bool Closing = false;

    // Binds the engine and the panels to this window.
    void FormActivate();
    // Detaches the window from the engine and the panels; the view stops
    // painting and taking input.
    void DetachPanels();
    // Asks to save a changed layout; true when the window may close.
    bool FormCloseQuery();
    // Renumbers the layout windows and rebuilds the tab strip (maximised),
    // or empties and hides it.
    void UpdateTabs();
    // Shows the view's symbol after a load: its window covers the bounds.
    void ShowActiveSymbol();

    // The view's right-click at view position (x, y) on an object of `kind`
    // (an object kind, or -1 to -7 for several objects, nothing selected,
    // node editing, the insertion modes, a measuring line, the left and the
    // top ruler): the menu set up for it pops up there.
    void LayoutPaintBoxPopup(int x, int y, int kind);
    // The menu that a right-click of `kind` shows, its items set up for that
    // kind; null for none or for a menu without items.
    QMenu* PopupMenuFor(int kind);
    // The left ruler's menu removes the horizontal guide lines, the top
    // ruler's menu the vertical ones.
    void ActionRemoveHGuidesExecute();
    void ActionRemoveVGuidesExecute();

    // The wheel over the view: while this window's view is the active one
    // and the pointer (screen position) lies inside it, one zoom step there.
    void FormMouseWheelDown(TShiftState shift, QPoint mousePos, bool& handled);
    void FormMouseWheelUp(TShiftState shift, QPoint mousePos, bool& handled);

    // Message pane.
    void TheLayoutMessage(const std::u16string& text);
    // With `sender` while the pane is hidden, shows it; otherwise hides it.
    void CloseMemo(bool sender);
    void ClearMemo();
    void CopyMemo();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void ShowMemo();
    // The whole symbol in the view at its present size.
    void FitActiveSymbol();
    // Zooms the view to the whole symbol and remembers that fit.
    void Fit(TQ5Symbol* s);
    // The view still shows the fit of a newly shown symbol, untouched.
    bool FitStillShown() const;
    void TheTabControlChange();
    // The tab beside this window's: the next one, or for the last the one
    // before it; null when no other window stays.
    TLayoutWindow* NeighbourTab() const;
    void CreatePopupMenus();
    // A wheel event of the view: one step per notch reached, and one for a
    // burst of notches.
    void ViewWheel(QWheelEvent* event);
    // Adds an item that runs the main window's action of that name and
    // follows its state (its visibility too unless `ownVisibility`); no item
    // when the main window has no such action.
    QAction* AddLinkedItem(QMenu* menu, const char* actionName, bool ownVisibility = false);
    QMenu* AddSubMenu(QMenu* menu, const char* title, std::initializer_list<const char*> actionNames);

    TVorantForm* form_;
    std::unique_ptr<TQ5Layout> layout_;
    std::unique_ptr<TQ5Background> background_;
    std::unique_ptr<TQ5MouseHandler> mouseHandler_;
    TQ6PaintBox* view_ = nullptr;
    QSplitter* splitter_ = nullptr;
    QPlainTextEdit* memo_ = nullptr;
    TKtTabControl* tabs_ = nullptr;
    // The zoom level of the fit that ShowActiveSymbol made while it lasts:
    // until the user works in the view or its zoom changes.
    const TVorZoomLevel* fittedLevel_ = nullptr;
    // Wheel turn not yet a notch (touchpads); the time (of the events) up
    // to which queued wheel events belong to the last step taken.
    int wheelDelta_ = 0;
    quint64 wheelQueuedUntil_ = 0;

    QMenu* menuArrow1_ = nullptr;
    QMenu* menuArrow2_ = nullptr;
    QMenu* menuEditNode_ = nullptr;
    QMenu* menuGeneral_ = nullptr;
    QMenu* menuMeasure_ = nullptr;
    QMenu* popupVRuler_ = nullptr;
    QMenu* popupHRuler_ = nullptr;
    QAction* menuOpenSymbol_ = nullptr;
    QAction* menuProperties_ = nullptr;
    QAction* menuCloneSymbol_ = nullptr;
    QAction* menuRerunScript_ = nullptr;
    QAction* menuCrossSection_ = nullptr;
    QAction* convertIntoWire3_ = nullptr;
    QAction* wireSettings1_ = nullptr;
    QAction* textProperties1_ = nullptr;
    QAction* actionRemoveHGuides_ = nullptr;
    QAction* actionRemoveVGuides_ = nullptr;
};

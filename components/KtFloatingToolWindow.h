// The small tool window of a floating toolbar, captioned with the toolbar's
// name. Closing it docks the toolbar back where it was.
#pragma once

#include <QWidget>

class TKtButtonPanel;

class TKtFloatingToolWindow : public QWidget {
    Q_OBJECT
public:
    TKtFloatingToolWindow(TKtButtonPanel* panel, QWidget* parent);

    TKtButtonPanel* Panel() const { return panel_; }
    // Takes the strip in; the window becomes as large as its buttons.
    void TakePanel();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    TKtButtonPanel* panel_;
};

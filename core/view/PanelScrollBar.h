// The side panels scroll with a bar of their own that runs 0..1000 and
// hands each of its actions to the panel's Scroll, which answers the bar's
// new position.
#pragma once

#include <QAbstractSlider>
#include <QScrollBar>

template <class Panel>
void ConnectPanelScrollBar(Panel* panel, QScrollBar* bar)
{
    bar->setRange(0, 1000);
    QObject::connect(bar, &QAbstractSlider::actionTriggered, panel, [panel, bar](int action) {
        typename Panel::TScrollCode code;
        switch (action) {
        case QAbstractSlider::SliderSingleStepSub: code = Panel::scLineUp; break;
        case QAbstractSlider::SliderSingleStepAdd: code = Panel::scLineDown; break;
        case QAbstractSlider::SliderPageStepSub: code = Panel::scPageUp; break;
        case QAbstractSlider::SliderPageStepAdd: code = Panel::scPageDown; break;
        case QAbstractSlider::SliderToMinimum: code = Panel::scTop; break;
        case QAbstractSlider::SliderToMaximum: code = Panel::scBottom; break;
        case QAbstractSlider::SliderMove: code = Panel::scTrack; break;
        default: return;
        }
        bar->setSliderPosition(panel->Scroll(code, bar->sliderPosition()));
    });
}

#include "core/formats/stream/FormatHost.h"

#include "components/KtDialogs.h"

#include <QWidget>

void TFormatHost::Error(const std::string& text)
{
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back({true, text});
}

void TFormatHost::Warning(const std::string& text)
{
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back({false, text});
}

std::vector<TFormatHost::TMessage> TFormatHost::Messages() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
}

void TFormatHost::Progress(int, const std::string&) {}

bool TFormatHost::Interactive() const
{
    const QWidget* form = KtMainForm();
    return form && form->isVisible() && !CurrentBoxSink();
}

void TFormatHost::ShowMessages()
{
    std::vector<TMessage> shown;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        shown.swap(messages_);
    }
    for (const TMessage& m : shown) {
        if (m.error)
            ShowQ6Error(m.text);
        else
            ShowQ6Message(m.text, 3);
    }
}

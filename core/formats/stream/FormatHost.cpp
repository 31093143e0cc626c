#include "core/formats/stream/FormatHost.h"

#include "components/KtDialogs.h"

#include <QWidget>

#include <algorithm>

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

TObjectBudget::TObjectBudget(int64_t fileBytes, uint64_t limit)
    : limit_(limit ? limit : kBase + kPerByte * static_cast<uint64_t>(std::clamp<int64_t>(fileBytes, 0, INT64_MAX / 128)))
{
}

bool TObjectBudget::Take(uint64_t n)
{
    uint64_t used = used_.load(std::memory_order_relaxed);
    do {
        if (n > limit_ - std::min(used, limit_))
            return false;
    } while (!used_.compare_exchange_weak(used, used + n, std::memory_order_relaxed));
    return true;
}

std::string TObjectBudget::Text() const
{
    return "The file expands to more than " + std::to_string(limit_) + " objects; reading stopped.";
}

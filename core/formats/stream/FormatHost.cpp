#include "core/formats/stream/FormatHost.h"

#include "components/KtDialogs.h"

#include <QWidget>

#include <charconv>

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

TObjectBudget::TObjectBudget(int64_t fileBytes, uint64_t limit)
    : limit_(limit)
{
    constexpr int64_t kLargest = INT64_MAX / 128;
    const int64_t bytes = fileBytes < 0 ? 0 : fileBytes > kLargest ? kLargest : fileBytes;
    if (limit_ == 0)
        limit_ = kBase + kPerByte * static_cast<uint64_t>(bytes);
}

bool TObjectBudget::Take(uint64_t n)
{
    uint64_t used = used_.load(std::memory_order_relaxed);
    do {
        if (used > limit_ || n > limit_ - used)
            return false;
    } while (!used_.compare_exchange_weak(used, used + n, std::memory_order_relaxed));
    return true;
}

std::string TObjectBudget::Text() const
{
    return "The file expands to more than " + std::to_string(limit_) + " objects; reading stopped.";
}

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

void TUnwrittenRecords::Count(const std::string& kindPlural)
{
    for (auto& c : counts_)
        if (c.first == kindPlural) {
            ++c.second;
            return;
        }
    counts_.emplace_back(kindPlural, 1);
}

int64_t TUnwrittenRecords::Of(const std::string& kindPlural) const
{
    for (const auto& c : counts_)
        if (c.first == kindPlural)
            return c.second;
    return 0;
}

std::string TUnwrittenRecords::Report(const std::string& formatName) const
{
    std::string text;
    for (const auto& c : counts_) {
        char digits[24];
        const auto r = std::to_chars(digits, digits + sizeof digits, c.second);
        if (!text.empty())
            text += "\n";
        text += "The layout contains " + std::string(digits, r.ptr) + " " + c.first + " that are not written to the "
                + formatName + " file.";
    }
    return text;
}

void TUnwrittenRecords::Clear()
{
    counts_.clear();
    ReferenceTail = nullptr;
}

#include "parked_requests.h"

#include "changes.h"

#include <vector>

namespace service {

struct ParkedRequests::Entry {
    quint64 id = 0;
    qint64 since = 0;
    std::function<void()> answer_again;
    std::function<void(HttpReply)> answer_now;
    // Guarded by the owner's mutex; `ended` makes every end but the first
    // a no-op (a change and the timer may come at the same moment).
    bool ended = false;
    ChangeHub::Ticket ticket = 0;
    std::function<void()> cancel_timer;
};

ParkedRequests::ParkedRequests(std::shared_ptr<ChangeHub> hub, After after, Post post)
    : _hub(std::move(hub)), _after(std::move(after)), _post(std::move(post))
{
}

ParkedRequests::~ParkedRequests()
{
    answer_all();
}

void ParkedRequests::park(const ChangeWait &wait, std::function<void()> answer_again,
                          std::function<void(HttpReply)> answer_now)
{
    auto entry = std::make_shared<Entry>();
    entry->since = wait.since;
    entry->answer_again = std::move(answer_again);
    entry->answer_now = std::move(answer_now);
    {
        std::lock_guard lock(_mutex);
        if (_stopping) {
            entry->ended = true;
        } else {
            entry->id = _next++;
            _entries.emplace(entry->id, entry);
        }
    }
    if (entry->ended) {
        entry->answer_now(unchanged_reply(wait.since));
        return;
    }
    // Weak: an entry that ended is gone with its last owner, whatever
    // callback still names it.
    const std::weak_ptr<Entry> weak = entry;
    auto cancel = _after(std::chrono::seconds(wait.seconds), [this, weak] {
        if (auto found = weak.lock())
            end(found, End::timed_out);
    });
    const ChangeHub::Ticket ticket = _hub->subscribe(wait.family_id, wait.since, [this, weak] {
        if (auto found = weak.lock())
            end(found, End::changed);
    });
    bool ended_meanwhile = false;
    {
        std::lock_guard lock(_mutex);
        entry->ticket = ticket;
        entry->cancel_timer = cancel;
        ended_meanwhile = entry->ended;
    }
    // Woken (or timed out) before the ticket and timer were stored: what
    // is left of them goes now.
    if (ended_meanwhile) {
        _hub->unsubscribe(ticket);
        cancel();
    }
}

void ParkedRequests::end(const std::shared_ptr<Entry> &entry, End why)
{
    ChangeHub::Ticket ticket = 0;
    std::function<void()> cancel_timer;
    {
        std::lock_guard lock(_mutex);
        if (entry->ended)
            return;
        entry->ended = true;
        ticket = entry->ticket;
        cancel_timer = std::move(entry->cancel_timer);
        _entries.erase(entry->id);
    }
    if (why != End::changed && ticket != 0)
        _hub->unsubscribe(ticket);
    if (why != End::timed_out && cancel_timer)
        cancel_timer();
    // The counter is read again on a worker, also after a timeout: a
    // change whose notice was lost is answered then, never hidden.
    if (why == End::stopping || !_post(entry->answer_again))
        entry->answer_now(unchanged_reply(entry->since));
}

void ParkedRequests::answer_all()
{
    std::vector<std::shared_ptr<Entry>> all;
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
        for (const auto &[id, entry] : _entries)
            all.push_back(entry);
    }
    for (const auto &entry : all)
        end(entry, End::stopping);
}

size_t ParkedRequests::parked() const
{
    std::lock_guard lock(_mutex);
    return _entries.size();
}

} // namespace service

#include "CListenerList.h"
#include "KorvaneEvents.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

/// A listener that writes what it receives into a shared log.
struct Recorder {
    std::string name;
    std::vector<std::string>* log = nullptr;
    CListenerList* list = nullptr;
    const ListenerEvent* last = nullptr;
    ListenerEvent copy{};
};

void Record(void* listener, const ListenerEvent& event) {
    auto* self = static_cast<Recorder*>(listener);
    self->log->push_back(self->name + ":" + std::to_string(event.code));
    self->copy = event;
}

std::vector<std::string> Notified(CListenerList& list, std::vector<std::string>& log) {
    log.clear();
    list.Notify(7, nullptr);
    return log;
}

TEST(CListenerList, CallsEntriesInRegistrationOrderWithCodeDataAndSender) {
    std::vector<std::string> log;
    Recorder a{"a", &log}, b{"b", &log};
    CListenerList list;
    list.AddListener({&a, &Record});
    list.AddListener({&b, &Record});
    const std::int32_t subCode = 4;
    list.Notify(KorvaneEvent::Changed, &subCode);
    EXPECT_EQ(log, (std::vector<std::string>{"a:1000", "b:1000"}));
    EXPECT_EQ(b.copy.code, 1000);
    EXPECT_EQ(b.copy.data, &subCode);
    EXPECT_EQ(b.copy.sender, &list);
}

TEST(CListenerList, SameEntryTwiceIsCalledTwiceAndRemovedOneAtATime) {
    std::vector<std::string> log;
    Recorder a{"a", &log}, b{"b", &log};
    CListenerList list;
    list.AddListener({&a, &Record});
    list.AddListener({&b, &Record});
    list.AddListener({&a, &Record});
    EXPECT_EQ(Notified(list, log), (std::vector<std::string>{"a:7", "b:7", "a:7"}));
    // The first equal entry goes: b is now first.
    list.RemoveListener({&a, &Record});
    EXPECT_EQ(Notified(list, log), (std::vector<std::string>{"b:7", "a:7"}));
    list.RemoveListener({&a, &Record});
    EXPECT_EQ(Notified(list, log), (std::vector<std::string>{"b:7"}));
}

void Other(void* listener, const ListenerEvent& event) {
    Record(listener, event);
}

TEST(CListenerList, EntriesAreEqualOnlyWhenListenerAndHandlerMatch) {
    std::vector<std::string> log;
    Recorder a{"a", &log}, b{"b", &log};
    CListenerList list;
    list.AddListener({&a, &Record});
    list.RemoveListener({&a, &Other});  // same listener, other handler
    list.RemoveListener({&b, &Record}); // same handler, other listener
    list.RemoveListener({nullptr, nullptr});
    EXPECT_EQ(Notified(list, log), (std::vector<std::string>{"a:7"}));
}

TEST(CListenerList, SkipsEntriesWithoutListenerOrHandler) {
    std::vector<std::string> log;
    Recorder a{"a", &log};
    CListenerList list;
    list.AddListener({nullptr, &Record});
    list.AddListener({&a, nullptr});
    list.AddListener({&a, &Record});
    EXPECT_EQ(Notified(list, log), (std::vector<std::string>{"a:7"}));
}

TEST(CListenerList, DestructionSendsEventOneOnlyWhenAsked) {
    std::vector<std::string> log;
    Recorder a{"a", &log};
    {
        CListenerList list(true);
        list.AddListener({&a, &Record});
    }
    EXPECT_EQ(log, (std::vector<std::string>{"a:1"}));
    EXPECT_EQ(a.copy.data, nullptr);
    log.clear();
    {
        CListenerList list(false);
        list.AddListener({&a, &Record});
    }
    EXPECT_TRUE(log.empty());
}

// --- handlers that change the list while it notifies

struct Remover {
    std::vector<std::string>* log;
    CListenerList* list;
    ListenerEntry toRemove;
};

void RemoveThenRecord(void* listener, const ListenerEvent& event) {
    auto* self = static_cast<Remover*>(listener);
    self->log->push_back("r:" + std::to_string(event.code));
    self->list->RemoveListener(self->toRemove);
}

TEST(CListenerList, HandlerRemovingItselfDoesNotSkipTheNextEntry) {
    std::vector<std::string> log;
    CListenerList list;
    Recorder b{"b", &log};
    Remover r{&log, &list, {}};
    r.toRemove = {&r, &RemoveThenRecord};
    list.AddListener(r.toRemove);
    list.AddListener({&b, &Record});
    EXPECT_EQ(Notified(list, log), (std::vector<std::string>{"r:7", "b:7"}));
    EXPECT_EQ(Notified(list, log), (std::vector<std::string>{"b:7"}));
}

TEST(CListenerList, HandlerRemovingALaterEntryStopsItBeingCalled) {
    std::vector<std::string> log;
    CListenerList list;
    Recorder b{"b", &log}, c{"c", &log};
    Remover r{&log, &list, {&b, &Record}};
    list.AddListener({&r, &RemoveThenRecord});
    list.AddListener({&b, &Record});
    list.AddListener({&c, &Record});
    EXPECT_EQ(Notified(list, log), (std::vector<std::string>{"r:7", "c:7"}));
}

TEST(CListenerList, HandlerRemovingAnEarlierEntryDoesNotRepeatItself) {
    std::vector<std::string> log;
    CListenerList list;
    Recorder a{"a", &log}, c{"c", &log};
    Remover r{&log, &list, {&a, &Record}};
    list.AddListener({&a, &Record});
    list.AddListener({&r, &RemoveThenRecord});
    list.AddListener({&c, &Record});
    EXPECT_EQ(Notified(list, log), (std::vector<std::string>{"a:7", "r:7", "c:7"}));
}

struct Resender {
    std::vector<std::string>* log;
    CListenerList* list;
};

void ResendOnce(void* listener, const ListenerEvent& event) {
    auto* self = static_cast<Resender*>(listener);
    self->log->push_back("s:" + std::to_string(event.code));
    if (event.code == 7) {
        self->list->Notify(8, nullptr);
    }
}

TEST(CListenerList, NestedNotificationFinishesTheOuterWalk) {
    std::vector<std::string> log;
    CListenerList list;
    Recorder a{"a", &log}, c{"c", &log};
    Resender s{&log, &list};
    list.AddListener({&a, &Record});
    list.AddListener({&s, &ResendOnce});
    list.AddListener({&c, &Record});
    EXPECT_EQ(Notified(list, log),
              (std::vector<std::string>{"a:7", "s:7", "a:8", "s:8", "c:8", "c:7"}));
}

} // namespace

// How a page of a child's history joins the entries already loaded: newest
// first, nothing twice, nothing from a list that moved on, and a failed page
// that keeps everything and may be asked for again.
#include "family/history_pages.h"

#include <QJsonArray>
#include <algorithm>
#include <gtest/gtest.h>

using client::HistoryPages;
using client::HistoryRequest;

namespace {

// Builds a service reply with the ids exactly in the order given. Nothing is sorted or filtered,
// so a case can send repeated, disordered or non-positive ids on purpose.
QJsonObject page(std::initializer_list<qint64> ids, bool more)
{
    QJsonArray entries;
    for (const qint64 id : ids)
        entries.append(QJsonObject{{"id", id}, {"title", QStringLiteral("запись %1").arg(id)}, {"amount", 1}});
    return {{"entries", entries}, {"more", more}};
}

QList<qint64> ids_of(const HistoryPages &pages)
{
    QList<qint64> out;
    for (const client::HistoryEntry &entry : pages.entries)
        out.append(entry.id);
    return out;
}

// A list of child 7 showing 30, 29, 28 with older entries left.
HistoryPages shown()
{
    // A fresh history already waits for its first page (cursor 0), so that page is taken without
    // ask_next. EXPECT is used because ASSERT cannot stand in a function that returns a value.
    HistoryPages pages = client::fresh_history(7);
    EXPECT_TRUE(client::take_history_page(pages, {7, 0}, page({30, 29, 28}, true)));
    return pages;
}

// One reply offered to the list from shown(), with what the list must look like afterwards.
struct PageCase {
    const char *name;
    // The page asked for, and whether it is asked (marked loading) first.
    HistoryRequest request;
    // False leaves the list idle, so a reply for an older page is one that nobody waits for.
    bool asked;
    QJsonObject reply;
    // Whether the reply is accepted; a refused one must leave ids and more as they were.
    bool taken;
    QList<qint64> ids;
    bool more;
};

class TakePage : public ::testing::TestWithParam<PageCase> {};

TEST_P(TakePage, JoinsOnlyTheAwaitedPageAndNothingTwice)
{
    const PageCase &c = GetParam();
    HistoryPages pages = shown();
    if (c.asked) {
        ASSERT_TRUE(client::ask_next(pages));
    }
    EXPECT_EQ(client::take_history_page(pages, c.request, c.reply), c.taken);
    EXPECT_EQ(ids_of(pages), c.ids);
    EXPECT_EQ(pages.more, c.more);
    // Taking a page ends the loading state, which is what allows the next page to be asked for.
    if (c.taken) {
        EXPECT_EQ(pages.fetch, HistoryPages::Fetch::Idle);
    }
}

// An appended id must be above zero and below the last one kept. After 28, the page 25, 26, 24
// gives 25 and 24, since 26 is not below 25; in 0, -3, 27 the bad ids are skipped without moving
// that mark, so 27 still fits. A page that adds nothing ends the list even if the reply says there
// is more, because the cursor would stay the same and bring the same page again.
INSTANTIATE_TEST_SUITE_P(
    Pages, TakePage,
    ::testing::Values(
        PageCase{"next-page-appends", {7, 28}, true, page({27, 26}, true), true, {30, 29, 28, 27, 26}, true},
        PageCase{"last-page-ends", {7, 28}, true, page({27}, false), true, {30, 29, 28, 27}, false},
        PageCase{"overlap-is-dropped", {7, 28}, true, page({29, 28, 27}, false), true, {30, 29, 28, 27}, false},
        PageCase{"repeated-page-ends-the-list", {7, 28}, true, page({30, 29, 28}, true), true, {30, 29, 28}, false},
        PageCase{"out-of-order-is-dropped", {7, 28}, true, page({25, 26, 24}, true), true, {30, 29, 28, 25, 24}, true},
        PageCase{"entry-without-id-is-dropped", {7, 28}, true, page({0, -3, 27}, false), true, {30, 29, 28, 27}, false},
        PageCase{"first-page-starts-over", {7, 0}, false, page({31, 30}, true), true, {31, 30}, true},
        PageCase{"another-child-is-ignored", {8, 28}, true, page({27}, false), false, {30, 29, 28}, true},
        PageCase{"another-childs-first-page-is-ignored", {8, 0}, false, page({5}, false), false, {30, 29, 28}, true},
        PageCase{"an-older-cursor-is-ignored", {7, 29}, true, page({28, 27}, false), false, {30, 29, 28}, true},
        PageCase{"a-page-nobody-waits-for-is-ignored", {7, 28}, false, page({27}, false), false, {30, 29, 28}, true}),
    [](const auto &info) {
        // GoogleTest allows only letters, digits and underscores in parameter names, so the dashes
        // are replaced.
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

TEST(HistoryPages, AskingMarksLoadingOnceAndNamesTheLastEntry)
{
    HistoryPages pages = shown();
    const auto request = client::ask_next(pages);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->child_id, 7);
    // The cursor is the id of the oldest entry held: with 30, 29, 28 shown, the next page is the
    // one before 28.
    EXPECT_EQ(request->before, 28);
    EXPECT_EQ(pages.fetch, HistoryPages::Fetch::Loading);
    EXPECT_FALSE(client::can_ask_next(pages));
    EXPECT_FALSE(client::ask_next(pages)) << "one page on its way at a time";

    HistoryPages done = client::fresh_history(7);
    ASSERT_TRUE(client::take_history_page(done, {7, 0}, page({3, 2}, false)));
    EXPECT_FALSE(client::ask_next(done)) << "no older entries";
    HistoryPages empty = client::fresh_history(7);
    // The reply claims more entries, yet there is no last id to continue from.
    ASSERT_TRUE(client::take_history_page(empty, {7, 0}, page({}, true)));
    EXPECT_FALSE(client::ask_next(empty)) << "an empty first page has no cursor";
}

TEST(HistoryPages, AFailedPageKeepsTheEntriesAndMayBeAskedAgain)
{
    HistoryPages pages = shown();
    const auto request = client::ask_next(pages);
    ASSERT_TRUE(request);
    // A failure has to match the awaited request, just like a page. This one does not, and the
    // list goes on waiting, so the real failure is still accepted next.
    EXPECT_FALSE(client::fail_history_page(pages, {8, 28}, "Сервер не ответил")) << "another child";
    ASSERT_TRUE(client::fail_history_page(pages, *request, "Сервер не ответил"));
    EXPECT_EQ(pages.fetch, HistoryPages::Fetch::Failed);
    EXPECT_EQ(pages.failure, "Сервер не ответил");
    EXPECT_EQ(ids_of(pages), (QList<qint64>{30, 29, 28}));
    EXPECT_TRUE(pages.more);
    EXPECT_FALSE(client::fail_history_page(pages, *request, "again")) << "a failure is taken once";

    // Nothing was added, so the retry has the same cursor, 28. Asking also clears the old failure
    // text.
    const auto retry = client::ask_next(pages);
    ASSERT_TRUE(retry);
    EXPECT_EQ(retry->before, 28);
    EXPECT_TRUE(pages.failure.isEmpty());
    ASSERT_TRUE(client::take_history_page(pages, *retry, page({27}, false)));
    EXPECT_EQ(ids_of(pages), (QList<qint64>{30, 29, 28, 27}));
}

TEST(HistoryPages, TheActorIsTheParentNamedElseTheChildForWhatOnlyAChildDoesAlone)
{
    // The kind is plain ASCII, while the parent's name is Cyrillic and has to be decoded as UTF-8.
    const auto entry = [](const char *kind, const char *parent) {
        client::HistoryEntry out;
        out.kind = QString::fromLatin1(kind);
        out.parent_name = QString::fromUtf8(parent);
        return out;
    };
    // A parent's name always wins here. Without one, the child is named for "ordered" and
    // "refunded", but not for "approved", where naming the child would credit it with a parent's
    // decision.
    EXPECT_EQ(client::history_actor(entry("approved", "Мама"), "Ира"), "Мама");
    EXPECT_EQ(client::history_actor(entry("refunded", "Папа"), "Ира"), "Папа") << "a declined order";
    EXPECT_EQ(client::history_actor(entry("refunded", ""), "Ира"), "Ира") << "an order taken back";
    EXPECT_EQ(client::history_actor(entry("ordered", ""), "Ира"), "Ира");
    EXPECT_EQ(client::history_actor(entry("approved", ""), "Ира"), "") << "an approval from before names were kept";
    EXPECT_EQ(client::history_actor(entry("ordered", ""), ""), "") << "the child's own list";
}

TEST(HistoryPages, PathsNameTheChildAndTheCursorOnlyWhenSet)
{
    // Zero means not set, for the child as for the cursor, and leaves that parameter out; limit is
    // there in each case. The comparison is on the whole string, so the order limit, child_id,
    // before is fixed too.
    EXPECT_EQ(client::history_path({0, 0}, 20), "/api/history?limit=20");
    EXPECT_EQ(client::history_path({0, 41}, 20), "/api/history?limit=20&before=41");
    EXPECT_EQ(client::history_path({3, 0}, 50), "/api/history?limit=50&child_id=3");
    EXPECT_EQ(client::history_path({3, 41}, 1), "/api/history?limit=1&child_id=3&before=41");
}

} // namespace

// The tray's platform-neutral inside: menu indexes, the selection queue between the window's
// thread and the waiting thread, and the dispatch loop that runs actions.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/tray_menu.h"

namespace oxu::tray_detail {
namespace {

// Succeeds without touching the tray. The table tests only ask whether an item has an action and
// never run it.
TrayAction noop() {
    return [](Tray&) -> Status { return {}; };
}

TEST(TrayMenuTable, IndexesCountItemsAndSeparatorsAlike) {
    MenuTable table;
    EXPECT_EQ(table.next_index(), 0u);
    EXPECT_EQ(table.add_item("Home", noop()), 0u);
    // A separator takes an index although it has no action, so "Quit" lands on 2, not 1.
    EXPECT_EQ(table.add_separator(), 1u);
    EXPECT_EQ(table.add_item("Quit", noop()), 2u);
    EXPECT_EQ(table.next_index(), 3u);

    EXPECT_TRUE(table.action_at(0).has_value());
    EXPECT_FALSE(table.action_at(1).has_value()) << "a separator has no action";
    EXPECT_TRUE(table.action_at(2).has_value());
    EXPECT_FALSE(table.action_at(3).has_value());
    EXPECT_FALSE(table.action_at(65535).has_value());
}

TEST(TrayMenuTable, AnItemWithoutAnActionIsNotChoosable) {
    MenuTable table;
    // An item added with an empty action gets the same answer from action_at as a separator or an
    // index past the end.
    table.add_item("Nothing", TrayAction{});
    EXPECT_FALSE(table.action_at(0).has_value());
}

TEST(TrayMenuTable, FindItemIgnoresCaseAndSurroundingSpaceButNotInnerText) {
    MenuTable table;
    table.add_item("Home", noop());
    table.add_separator();
    table.add_item("Quit", noop());

    struct Case {
        const char* line;
        std::optional<std::size_t> found;
    };
    // The whole label must match once case and outer white space are set aside, so "hom" and
    // "homer" both miss. A trailing carriage return counts as white space, and "1" finds nothing
    // because an index is not a label. "quit" gives 2 because the separator is counted.
    const Case cases[] = {
        {"home", 0}, {"HOME", 0}, {"  Home\t", 0}, {"quit\r", 2}, {"qu it", {}},
        {"", {}},    {"hom", {}}, {"homer", {}},   {"1", {}},     {"Quit!", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(table.find_item(c.line), c.found) << '"' << c.line << '"';
    }
}

TEST(TraySelectionQueue, DeliversInOrderAcrossThreadsAndEndsWhenClosed) {
    SelectionQueue queue;
    std::thread window([&] {
        for (std::size_t i = 0; i < 100; ++i) {
            // The values run 0, 1, 2, 0 and so on, so the value due at each position is known and
            // a lost or swapped entry shows up below.
            queue.push(i % 3);
        }
        queue.close();
        queue.push(7);  // after closing: dropped
    });
    std::vector<std::size_t> seen;
    // pop waits for a selection and returns nothing once the queue is closed, which ends this
    // loop.
    while (const auto index = queue.pop()) {
        seen.push_back(*index);
    }
    // The join comes before the assertions: a failing ASSERT returns from the test, and destroying
    // a thread that is still joinable would end the whole process.
    window.join();
    // Closing drops what was still queued, so the waiter may see any prefix of the pushes.
    ASSERT_LE(seen.size(), 100u);
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i], i % 3) << "at " << i;
    }
    EXPECT_FALSE(queue.pop().has_value()) << "a closed queue stays closed";
}

TEST(TraySelectionQueue, ClosingDropsPendingSelections) {
    SelectionQueue queue;
    queue.push(0);
    queue.push(2);
    queue.close();
    EXPECT_FALSE(queue.pop().has_value());
}

TEST(TrayDispatch, RunsSelectionsInOrderUntilTheQueueCloses) {
    SelectionQueue queue;
    for (const std::size_t index : {0u, 1u, 0u, 2u, 0u}) {
        queue.push(index);
    }
    std::vector<std::size_t> ran;
    // Everything is queued beforehand and runs on this thread, so the loop can end only through
    // the close in the callback.
    const Status result = dispatch_selections(queue, [&](std::size_t index) -> Status {
        ran.push_back(index);
        if (index == 2) {
            queue.close();  // what "Quit" amounts to: the window goes, the wait ends
        }
        return {};
    });
    EXPECT_TRUE(result.has_value());
    EXPECT_EQ(ran, (std::vector<std::size_t>{0, 1, 0, 2})) << "the selection after Quit is dropped";
}

TEST(TrayDispatch, AnActionErrorEndsTheWaitWithThatError) {
    SelectionQueue queue;
    queue.push(0);
    queue.push(1);
    queue.push(0);
    std::vector<std::size_t> ran;
    // The queue is never closed here, so it is the error alone that makes dispatch_selections
    // return; the third selection is not run.
    const Status result = dispatch_selections(queue, [&](std::size_t index) -> Status {
        ran.push_back(index);
        if (index == 1) {
            return fail("action failed");
        }
        return {};
    });
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, "action failed");
    EXPECT_EQ(ran, (std::vector<std::size_t>{0, 1}));
}

TEST(TrayDispatch, WaitsForSelectionsThatArriveLater) {
    SelectionQueue queue;
    std::thread window([&] {
        queue.push(4);
        queue.push(5);
    });
    std::vector<std::size_t> ran;
    const Status result = dispatch_selections(queue, [&](std::size_t index) -> Status {
        ran.push_back(index);
        // The close waits until both selections have run. Closing from the window thread after its
        // pushes could drop 4 or 5 while still queued.
        if (ran.size() == 2) {
            queue.close();
        }
        return {};
    });
    window.join();
    EXPECT_TRUE(result.has_value());
    EXPECT_EQ(ran, (std::vector<std::size_t>{4, 5}));
}

}  // namespace
}  // namespace oxu::tray_detail

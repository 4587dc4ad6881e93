// An answer that stays open, as a sender and the connection see it: only the latest message
// waits, the connection is woken once per wait, and a stream that ended takes nothing more.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "web/http/event_stream.h"
#include "web/routes/overlay_feed.h"

namespace oxu::web {
namespace {

TEST(EventStream, KeepsOnlyTheLatestMessageAndWakesTheConnectionOncePerWait) {
    EventStream stream;
    stream.send("first");
    stream.send("second");
    int wakes = 0;
    stream.attach([&] { ++wakes; });
    EXPECT_EQ(wakes, 1);  // a message was already waiting
    stream.send("third");
    EXPECT_EQ(wakes, 1);  // the connection has not taken yet: no second wake
    EXPECT_EQ(stream.take(), "third");
    EXPECT_EQ(stream.take(), std::nullopt);
    stream.send("fourth");
    EXPECT_EQ(wakes, 2);
    EXPECT_EQ(stream.take(), "fourth");

    EXPECT_TRUE(stream.open());
    stream.end();
    EXPECT_FALSE(stream.open());
    stream.send("after the end");
    EXPECT_EQ(wakes, 2);
    EXPECT_EQ(stream.take(), std::nullopt);
}

TEST(OverlayFeed, AJoiningStreamGetsItsTextAndEveryOpenStreamGetsEachPublishedOne) {
    OverlayFeed feed;
    auto early = std::make_shared<EventStream>();
    auto late = std::make_shared<EventStream>();
    feed.join(early, "one");
    EXPECT_EQ(early->take(), text_event("one"));
    feed.publish("two");
    feed.join(late, "two");
    EXPECT_EQ(early->take(), text_event("two"));
    EXPECT_EQ(late->take(), text_event("two"));
    EXPECT_EQ(feed.listeners(), 2u);

    // A stream whose connection ended, or that nobody holds any more, is forgotten.
    late->end();
    auto dropped = std::make_shared<EventStream>();
    feed.join(dropped, "");
    dropped.reset();
    feed.publish("three");
    EXPECT_EQ(early->take(), text_event("three"));
    EXPECT_EQ(late->take(), std::nullopt);
    EXPECT_EQ(feed.listeners(), 1u);
}

}  // namespace
}  // namespace oxu::web

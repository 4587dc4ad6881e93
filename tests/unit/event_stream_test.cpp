// Answers that stay open, as a sender and the connection see them: every message a stream has
// not taken goes out in its next take, in order; the connection is woken once per wait; a stream
// that falls too far behind takes only the latest; a stream that ended takes nothing more.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "web/http/event_stream.h"
#include "web/routes/overlay_feed.h"

namespace oxu::web {
namespace {

TEST(EventStream, TakesEveryMessageSinceItsLastTakeAtOnceAndIsWokenOncePerWait) {
    const auto broadcast = Broadcast::make();
    broadcast->send("before joining ");
    auto stream = std::make_shared<EventStream>();
    broadcast->join(stream, "first ");
    broadcast->send("one ");
    int wakes = 0;
    stream->attach([&] { ++wakes; });
    EXPECT_EQ(wakes, 1);  // messages were already waiting
    broadcast->send("two ");
    EXPECT_EQ(wakes, 1);  // the connection has not taken yet: no second wake
    EXPECT_EQ(stream->take(), "first one two ");
    broadcast->send("three ");
    EXPECT_EQ(wakes, 1);  // left waiting on purpose until a take finds nothing
    EXPECT_EQ(stream->take(), "three ");
    EXPECT_EQ(stream->take(), std::nullopt);
    broadcast->send("four ");
    broadcast->send("five ");
    EXPECT_EQ(wakes, 2);
    EXPECT_EQ(stream->take(), "four five ");

    EXPECT_TRUE(stream->open());
    stream->end();
    EXPECT_FALSE(stream->open());
    broadcast->send("after the end");
    EXPECT_EQ(wakes, 2);
    EXPECT_EQ(stream->take(), std::nullopt);
}

TEST(EventStream, AStreamThatFellBehindTheKeptMessagesTakesOnlyTheLatest) {
    const auto broadcast = Broadcast::make();
    auto slow = std::make_shared<EventStream>();
    auto quick = std::make_shared<EventStream>();
    broadcast->join(slow, "");
    broadcast->join(quick, "");
    const std::string block(Broadcast::kKeptBytes / 4, 'x');
    broadcast->send("a" + block);
    EXPECT_EQ(quick->take(), "a" + block);
    broadcast->send("b" + block);
    broadcast->send("c" + block);
    // Both streams are within the kept messages: they take all they have not had.
    EXPECT_EQ(quick->take(), "b" + block + "c" + block);
    broadcast->send("d" + block);
    broadcast->send("e" + block);
    // Four blocks are kept: "a" and "b" went. The slow stream, which never took them, skips to
    // the latest; the quick one had them and takes "d" and "e".
    EXPECT_EQ(slow->take(), "e" + block);
    EXPECT_EQ(quick->take(), "d" + block + "e" + block);

    // The latest message is kept whatever its size.
    const std::string huge(Broadcast::kKeptBytes * 2, 'y');
    broadcast->send(huge);
    EXPECT_EQ(slow->take(), huge);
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

    // A stream whose connection ended, or that nobody holds any more, is no longer counted.
    late->end();
    auto dropped = std::make_shared<EventStream>();
    feed.join(dropped, "");
    dropped.reset();
    feed.publish("three");
    feed.publish("four");
    EXPECT_EQ(early->take(), text_event("three") + text_event("four"));
    EXPECT_EQ(late->take(), std::nullopt);
    EXPECT_EQ(feed.listeners(), 1u);
}

}  // namespace
}  // namespace oxu::web

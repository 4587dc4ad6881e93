/*
 * Turns a dispatch result into a reply Beast can serialize. make_reply sets the head and decides
 * how the client learns where the body ends; the writer then supplies the body, as one text buffer
 * or as successive reads of a stream. refusal_reply sends error pages down the same path. For a
 * HEAD request make_reply leaves the body out but keeps the headers that describe it, and
 * serialize_reply stops after the head, so both must be given the same flag.
 */
#include "web/http/reply.h"

#include <chrono>

#include "platform/ascii.h"
#include "web/http/error_page.h"
#include "web/http/http_date.h"

namespace oxu::web {

namespace http = boost::beast::http;

namespace {

bool is_html(std::string_view content_type) {
    constexpr std::string_view kHtml = "text/html";
    // The character after the prefix must end the media type: "text/html; charset=utf-8" matches,
    // "text/html5" does not.
    return content_type.size() >= kHtml.size() &&
           equal_ignoring_case(content_type.substr(0, kHtml.size()), kHtml) &&
           (content_type.size() == kHtml.size() || content_type[kHtml.size()] == ';' ||
            content_type[kHtml.size()] == ' ');
}

}  // namespace

boost::optional<std::pair<ReplyBody::writer::const_buffers_type, bool>> ReplyBody::writer::get(
    boost::beast::error_code& ec) {
    ec = {};
    if (!body_.stream) {
        if (text_sent_ || body_.text.empty())
            return boost::none;
        text_sent_ = true;
        // The false tells the serializer that no more buffers follow; the stream case below
        // returns true, so it asks again until a read gives 0.
        return {{boost::asio::buffer(body_.text), false}};
    }
    // Allocated at the first read, so text replies never pay for the chunk. Each read overwrites
    // it, so the serializer must have consumed the previous buffer.
    if (!chunk_)
        chunk_ = std::make_unique<std::array<char, kBodyChunk>>();
    auto read = body_.stream->read(std::span<char>(chunk_->data(), chunk_->size()));
    if (!read) {
        // The head may already have been sent, so a failed read can no longer become an error
        // page; it ends the serialization with an error.
        ec = boost::asio::error::make_error_code(boost::asio::error::broken_pipe);
        return boost::none;
    }
    if (*read == 0)
        return boost::none;
    return {{boost::asio::buffer(chunk_->data(), *read), true}};
}

Reply make_reply(Dispatched&& dispatched, unsigned version, bool keep_alive) {
    Response& response = dispatched.response;
    Reply reply;
    reply.version(version);
    reply.result(response.status);
    std::string_view reason = reason_phrase(response.status);
    if (!reason.empty())
        reply.reason(boost::beast::string_view(reason.data(), reason.size()));
    if (!response.content_type.empty())
        reply.set(http::field::content_type, response.content_type);
    if (!response.frameable && is_html(response.content_type)) {
        reply.set(http::field::x_frame_options, "DENY");
        reply.set("Content-Security-Policy", "frame-ancestors 'none'");
    }
    reply.set(http::field::server, std::string(kServerName));
    reply.set(http::field::date, http_date(std::chrono::system_clock::now()));
    if (response.events) {
        // The body ends where the connection does.
        reply.set(http::field::cache_control, "no-store");
        // With neither a length nor chunking, closing the connection is the only mark of the end.
        // The event stream itself stays in dispatched for the caller.
        keep_alive = false;
    } else if (response.stream) {
        if (auto size = response.stream->size()) {
            reply.content_length(*size);
        } else if (version >= 11) {
            // Chunked coding exists from HTTP/1.1 on; a 1.0 client gets the body ended by the
            // close instead.
            reply.chunked(true);
        } else {
            keep_alive = false;  // the body ends where the connection does
        }
        if (!dispatched.head)
            reply.body().stream = std::move(response.stream);
    } else {
        // The length must be taken before the text is moved out, and is announced for HEAD too.
        reply.content_length(response.body.size());
        if (!dispatched.head)
            reply.body().text = std::move(response.body);
    }
    // Set last, because the branches above may have turned keep_alive off.
    reply.keep_alive(keep_alive);
    return reply;
}

Reply refusal_reply(unsigned status, unsigned version, bool head) {
    Dispatched dispatched;
    dispatched.response = error_page(status);
    dispatched.head = head;
    return make_reply(std::move(dispatched), version, false);
}

std::optional<std::string> serialize_reply(Reply& reply, bool head) {
    http::serializer<false, ReplyBody> serializer(reply);
    // Splitting makes the serializer give the head by itself, so the loop can stop once it is
    // done.
    if (head)
        serializer.split(true);
    std::string out;
    boost::beast::error_code ec;
    while (!(head ? serializer.is_header_done() : serializer.is_done())) {
        serializer.next(ec, [&](boost::beast::error_code&, const auto& buffers) {
            std::size_t total = 0;
            for (const auto& buffer : boost::beast::buffers_range_ref(buffers)) {
                out.append(static_cast<const char*>(buffer.data()), buffer.size());
                total += buffer.size();
            }
            // Without consume() the next turn would give the same bytes again and the loop would
            // not advance.
            serializer.consume(total);
        });
        if (ec)
            return std::nullopt;
    }
    return out;
}

}  // namespace oxu::web

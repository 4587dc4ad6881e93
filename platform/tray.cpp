/*
 * Ends a tray the same way on destruction and on assignment over it: release(), then quit(), then
 * the Impl is deleted.
 */
#include "platform/tray.h"

#include <utility>

namespace oxu {

// The two unique_ptr types have different deleters, so ownership passes by raw pointer.
Tray::Tray(std::unique_ptr<Impl> impl) noexcept : impl_(impl.release()) {}
Tray::Tray(Tray&& other) noexcept = default;

Tray& Tray::operator=(Tray&& other) noexcept {
    if (this != &other) {
        if (impl_) {
            // On Windows, quit() joins the window thread, which must end before its Impl is
            // deleted.
            release();
            quit();
        }
        impl_ = std::move(other.impl_);
    }
    return *this;
}

std::string_view end_request_text(EndRequest request) {
    switch (request) {
        case EndRequest::session_end:
            return "the session ends";
        case EndRequest::installer_close:
            return "an installer closes the program";
        case EndRequest::window_close:
            return "the window was asked to close";
        case EndRequest::terminate_signal:
            return "SIGTERM";
        case EndRequest::interrupt_signal:
            return "SIGINT";
    }
    return "an end request";
}

Tray::~Tray() {
    if (impl_) {
        release();
        quit();
    }
}

}  // namespace oxu

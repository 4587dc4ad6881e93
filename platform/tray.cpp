#include "platform/tray.h"

#include <utility>

namespace oxu {

Tray::Tray(std::unique_ptr<Impl> impl) noexcept : impl_(impl.release()) {}
Tray::Tray(Tray&& other) noexcept = default;

Tray& Tray::operator=(Tray&& other) noexcept {
    if (this != &other) {
        if (impl_) {
            release();
            quit();
        }
        impl_ = std::move(other.impl_);
    }
    return *this;
}

Tray::~Tray() {
    if (impl_) {
        release();
        quit();
    }
}

}  // namespace oxu

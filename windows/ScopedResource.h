#pragma once

// ScopedResource: one platform handle (a registry key, a COM interface, a
// string the shell allocated) together with the function that releases it,
// run when the holder goes. Not copyable; moving hands the handle over.

#include <utility>

namespace pndw {

template <typename Handle>
class ScopedResource {
public:
    using Deleter = void (*)(Handle);

    explicit ScopedResource(Deleter deleter, Handle handle = Handle{}) : handle_(handle), deleter_(deleter) {}
    ~ScopedResource() { reset(); }

    ScopedResource(const ScopedResource&) = delete;
    ScopedResource& operator=(const ScopedResource&) = delete;
    ScopedResource(ScopedResource&& other) noexcept
        : handle_(std::exchange(other.handle_, Handle{})), deleter_(other.deleter_) {}
    ScopedResource& operator=(ScopedResource&& other) noexcept {
        if (this != &other) {
            reset();
            handle_ = std::exchange(other.handle_, Handle{});
            deleter_ = other.deleter_;
        }
        return *this;
    }

    Handle get() const { return handle_; }
    // The slot an out-parameter call fills; whatever was held is released first.
    Handle* put() {
        reset();
        return &handle_;
    }
    explicit operator bool() const { return handle_ != Handle{}; }

    void reset() {
        if (handle_ != Handle{}) {
            deleter_(std::exchange(handle_, Handle{}));
        }
    }

private:
    Handle handle_;
    Deleter deleter_;
};

}  // namespace pndw

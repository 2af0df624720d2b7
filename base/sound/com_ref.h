// ComRef: sole owner of one reference to a COM-shaped platform object (a sound buffer, the sound
// device); releases it when reset or destroyed.
#pragma once

#include <utility>

template <typename T>
class ComRef {
public:
    ComRef() = default;
    explicit ComRef(T* p) : p_(p) {}
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    ComRef(ComRef&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    ComRef& operator=(ComRef&& other) noexcept {
        if (this != &other) {
            Reset(std::exchange(other.p_, nullptr));
        }
        return *this;
    }
    ~ComRef() { Reset(); }

    void Reset(T* p = nullptr) {
        if (p_ != nullptr) {
            p_->Release();
        }
        p_ = p;
    }
    T* Get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // For the Create and Query calls that write a new reference: the old one is released first.
    T** Out() {
        Reset();
        return &p_;
    }

private:
    T* p_ = nullptr;
};

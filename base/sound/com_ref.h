// ComRef: sole owner of one reference to a COM-shaped platform object (a sound buffer, the sound
// device); releases it when reset or destroyed.
#pragma once

#include <utility>

template <typename T>
class ComRef {
public:
    ComRef() = default;
    explicit ComRef(T* p) : m_p(p) {}
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    ComRef(ComRef&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    ComRef& operator=(ComRef&& other) noexcept {
        if (this != &other) {
            Reset(std::exchange(other.m_p, nullptr));
        }
        return *this;
    }
    ~ComRef() { Reset(); }

    void Reset(T* p = nullptr) {
        if (m_p != nullptr) {
            m_p->Release();
        }
        m_p = p;
    }
    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    // For the Create and Query calls that write a new reference: the old one is released first.
    T** Out() {
        Reset();
        return &m_p;
    }

private:
    T* m_p = nullptr;
};

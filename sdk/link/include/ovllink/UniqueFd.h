// Owns one file descriptor and closes it once.
#pragma once

#include <unistd.h>

#include <utility>

namespace OvlLink {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : descriptor(fd) {}
    // The moved-from object is left holding -1, so its destructor closes nothing and only this
    // object owns the descriptor.
    UniqueFd(UniqueFd&& other) noexcept : descriptor(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return descriptor; }
    bool valid() const { return descriptor >= 0; }
    // Gives up ownership without closing: the caller now closes the returned number, and this
    // object reads as empty (-1).
    int release() { return std::exchange(descriptor, -1); }
    // Closes the current descriptor only when it is non-negative, then adopts fd; with no argument
    // the object ends empty and valid() is false.
    void reset(int fd = -1)
    {
        if (descriptor >= 0)
            ::close(descriptor);
        descriptor = fd;
    }

private:
    int descriptor = -1;
};

} // namespace OvlLink

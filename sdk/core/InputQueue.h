// Hands window messages given in process (not the game link's) to a consumer on one
// thread, in the order they came. The thread starts with the first message.
#pragma once

#include "platform/WinTypes.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace OvlCore {

class InputQueue {
public:
    struct Message {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        bool hotKeyOnly = false; // checked for hot keys, not handed to the handler
    };
    using Consumer = std::function<void(const Message&)>;

    InputQueue() = default;
    ~InputQueue();
    InputQueue(const InputQueue&) = delete;
    InputQueue& operator=(const InputQueue&) = delete;

    void start(Consumer consumer);
    // False once stopped (or never started).
    bool post(const Message& message);
    // True when every message posted before the call has been consumed.
    bool waitIdle(int timeoutMs);
    // Joins the thread; messages still queued are dropped.
    void stop();

private:
    void run();

    Consumer consumer;
    std::mutex lock;
    std::condition_variable wake;
    std::condition_variable done;
    std::deque<Message> queue;
    uint64_t posted = 0;
    uint64_t consumed = 0;
    bool running = false;
    bool stopping = false;
    std::thread thread;
};

} // namespace OvlCore

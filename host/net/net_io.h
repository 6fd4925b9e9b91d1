#pragma once
// The networking I/O thread: one asio context, run by one thread for the
// whole process, on which every socket operation of the TCP clients runs.
// With one thread all completions are serialised.
#include <asio/io_context.hpp>

namespace ostrel::net {

// Starts the thread on first use; it is stopped and joined at process exit.
asio::io_context& IoContext();

// True on the I/O thread.
bool OnIoThread();

}  // namespace ostrel::net

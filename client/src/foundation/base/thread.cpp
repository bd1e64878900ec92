// Thread naming for the OS and for logs, and the crash-reporting thread entry.
#include "base/thread.h"

#include "base/unicode.h"
#include "base/verify.h"

#include <exception>
#include <fmt/format.h>
#include <pthread.h>

namespace quellix::base {

namespace {

// Set just before end_current_thread unwinds the stack, so the entry's catch-all lets that unwind through.
thread_local bool t_ending_thread = false;

void run_thread_entry(std::string const& name, std::function<void()> const& entry)
{
    auto const os_name = os_thread_name(name);
    pthread_setname_np(pthread_self(), os_name.c_str());

    try {
        entry();
    } catch (std::exception const& error) {
        panic(fmt::format("uncaught exception in thread '{}': {}", name, error.what()));
    } catch (...) {
        // The thread's own end unwinds through here as an exception without a type; it must go on.
        if (t_ending_thread)
            throw;
        panic(fmt::format("uncaught exception of unknown type in thread '{}'", name));
    }
}

}

std::string os_thread_name(std::string_view name)
{
    std::string shortened { name };
    constexpr std::string_view program_prefix = "quellix-";
    if (shortened.size() > MAX_OS_THREAD_NAME_BYTES && shortened.starts_with(program_prefix))
        shortened = "qx-" + shortened.substr(program_prefix.size());
    return std::string { cut_to_bytes(shortened, MAX_OS_THREAD_NAME_BYTES) };
}

std::string_view to_string(ThreadError error)
{
    switch (error) {
    case ThreadError::SpawnFailed:
        return "failed to spawn thread";
    }
    return "unknown thread error";
}

Thread& Thread::operator=(Thread&& other) noexcept
{
    if (this != &other) {
        if (m_thread.joinable())
            m_thread.join();
        m_thread = std::move(other.m_thread);
    }
    return *this;
}

Thread::~Thread()
{
    if (m_thread.joinable())
        m_thread.join();
}

Result<Thread, ThreadError> Thread::spawn(std::string name, std::function<void()> entry)
{
    Thread thread;
    try {
        thread.m_thread
            = std::thread([name = std::move(name), entry = std::move(entry)] { run_thread_entry(name, entry); });
    } catch (std::system_error const&) {
        return Unexpected(ThreadError::SpawnFailed);
    }
    return thread;
}

void Thread::join()
{
    if (m_thread.joinable())
        m_thread.join();
}

void Thread::detach()
{
    if (m_thread.joinable())
        m_thread.detach();
}

void end_current_thread()
{
    t_ending_thread = true;
    pthread_exit(nullptr);
}

}

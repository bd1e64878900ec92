// Fatal-signal reporting. Inside the handler only async-signal-safe calls are allowed: no allocation, no
// locks, no stdio; the line is assembled in a stack buffer and written with write(2).
#include "platform/fatal_signals.h"

#include "base/log.h"

#include <array>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace quellix::platform {

namespace {

// Pairs a signal with the name written in its log line; its index in FATAL_SIGNALS is also its
// index in g_previous_actions.
struct FatalSignal {
    int number;
    char const* name;
};

constexpr std::array<FatalSignal, 5> FATAL_SIGNALS { {
    { SIGSEGV, "SIGSEGV" },
    { SIGBUS, "SIGBUS" },
    { SIGILL, "SIGILL" },
    { SIGFPE, "SIGFPE" },
    { SIGABRT, "SIGABRT" },
} };

// Filled by install_fatal_signal_handlers with what each signal did before, and put back by the
// handler before the signal is passed on.
std::array<struct sigaction, FATAL_SIGNALS.size()> g_previous_actions {};

// A stack of its own, so that a stack overflow on the main thread still gets its line.
alignas(16) std::array<char, 64 * 1024> g_alternate_stack {};

// A fixed 256-byte line that needs no allocation; text past the end is dropped without a word.
class LineBuffer {
public:
    void append(char const* text)
    {
        while (*text != '\0' && m_length < m_buffer.size())
            m_buffer[m_length++] = *text++;
    }

    // Digits are gathered lowest first, then written out reversed after zero padding: 7 with
    // min_digits 2 gives "07". Twenty digits hold the largest uint64_t.
    void append_number(uint64_t value, int min_digits)
    {
        char digits[20];
        int count = 0;
        do {
            digits[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0 && count < 20);
        for (int pad = count; pad < min_digits && m_length < m_buffer.size(); ++pad)
            m_buffer[m_length++] = '0';
        while (count > 0 && m_length < m_buffer.size())
            m_buffer[m_length++] = digits[--count];
    }

    // Repeats for partial writes; an error or a zero result ends the line where it is, with no
    // retry.
    void write_to(int descriptor) const
    {
        std::size_t written = 0;
        while (written < m_length) {
            auto const result = write(descriptor, m_buffer.data() + written, m_length - written);
            if (result <= 0)
                return;
            written += static_cast<std::size_t>(result);
        }
    }

private:
    std::array<char, 256> m_buffer {};
    std::size_t m_length { 0 };
};

// The civil date of a day count since 1970-01-01 (proleptic Gregorian), in plain integer arithmetic.
void append_utc_timestamp(LineBuffer& line, int64_t seconds)
{
    // Rounds toward minus infinity, so one second before the epoch is day -1 at second 86399.
    int64_t const days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
    int64_t const second_of_day = seconds - days * 86400;
    // Counts years from March, so the leap day is the last day of a year. Tracing second 0: z
    // 719468, era 4, day_of_era 135080, year_of_era 369, day_of_year 306, month_index 10, giving
    // day 1, month 1 and year 1970.
    int64_t const z = days + 719468;
    int64_t const era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t const day_of_era = z - era * 146097;
    int64_t const year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    int64_t const day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    int64_t const month_index = (5 * day_of_year + 2) / 153;
    int64_t const day = day_of_year - (153 * month_index + 2) / 5 + 1;
    int64_t const month = month_index < 10 ? month_index + 3 : month_index - 9;
    int64_t const year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);

    line.append_number(static_cast<uint64_t>(year), 4);
    line.append("-");
    line.append_number(static_cast<uint64_t>(month), 2);
    line.append("-");
    line.append_number(static_cast<uint64_t>(day), 2);
    line.append("T");
    line.append_number(static_cast<uint64_t>(second_of_day / 3600), 2);
    line.append(":");
    line.append_number(static_cast<uint64_t>(second_of_day / 60 % 60), 2);
    line.append(":");
    line.append_number(static_cast<uint64_t>(second_of_day % 60), 2);
    line.append("Z");
}

// A signal not in the table is logged as "?", and no earlier action is put back for it.
void on_fatal_signal(int number, siginfo_t* info, void*)
{
    std::size_t index = 0;
    while (index < FATAL_SIGNALS.size() && FATAL_SIGNALS[index].number != number)
        ++index;

    // A negative descriptor means there is no log to write to, but the signal is still handed on.
    int const descriptor = base::log_signal_safe_descriptor();
    if (descriptor >= 0) {
        timespec now {};
        clock_gettime(CLOCK_REALTIME, &now);
        LineBuffer line;
        line.append("[");
        append_utc_timestamp(line, now.tv_sec);
        line.append(" ERROR quellixclient] fatal signal ");
        line.append(index < FATAL_SIGNALS.size() ? FATAL_SIGNALS[index].name : "?");
        line.append("\n");
        line.write_to(descriptor);
    }

    // Puts the earlier action back first, so the repeated or raised signal reaches that action and
    // not this handler again.
    if (index < FATAL_SIGNALS.size())
        sigaction(number, &g_previous_actions[index], nullptr);
    // A signal sent by kill or raise does not repeat by itself on return; a fault does, reaching the
    // previous handler through the faulting instruction.
    if (info == nullptr || info->si_code <= 0)
        raise(number);
}

}

void install_fatal_signal_handlers()
{
    // sigaltstack applies only to the calling thread, so only that thread's overflow runs on this
    // stack.
    stack_t alternate {};
    alternate.ss_sp = g_alternate_stack.data();
    alternate.ss_size = g_alternate_stack.size();
    sigaltstack(&alternate, nullptr);

    for (std::size_t index = 0; index < FATAL_SIGNALS.size(); ++index) {
        struct sigaction action { };
        action.sa_sigaction = on_fatal_signal;
        // SA_SIGINFO supplies the si_code that tells a fault from a sent signal. SA_ONSTACK moves
        // the handler onto the alternate stack.
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        sigaction(FATAL_SIGNALS[index].number, &action, &g_previous_actions[index]);
    }
}

}
